#pragma once
// A server on a loopback socket that plays an exact script to one client:
// send bytes, expect exact bytes, pause, close. What real servers will not
// do on request (split replies, silence, hanging up mid-reply) is scripted
// here. After the script it keeps reading until the client closes, so a test
// sees every byte the client sent.
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_sockets.h"

namespace kvo::test {

class ScriptedPeer {
 public:
  struct Step {
    enum class Kind { Send, Expect, ExpectUpTo, Pause, Close, Repeat, Drip, Reset } kind;
    std::string bytes;
    int milliseconds = 0;
    size_t total = 0;
  };
  static Step send(std::string bytes) { return {Step::Kind::Send, std::move(bytes)}; }
  static Step expect(std::string bytes) { return {Step::Kind::Expect, std::move(bytes)}; }
  // Whatever comes up to and including end (a text not known in advance).
  static Step expectUpTo(std::string end) { return {Step::Kind::ExpectUpTo, std::move(end)}; }
  static Step pause(int milliseconds) { return {Step::Kind::Pause, {}, milliseconds}; }
  static Step close() { return {Step::Kind::Close, {}}; }
  // bytes again and again, total bytes in all (or until the client hangs up),
  // made as they go so that the peer itself stays small.
  static Step repeat(std::string bytes, size_t total) {
    return {Step::Kind::Repeat, std::move(bytes), 0, total};
  }
  // Each byte on its own, milliseconds apart.
  static Step drip(std::string bytes, int milliseconds) {
    return {Step::Kind::Drip, std::move(bytes), milliseconds};
  }
  // Hangs up with a reset instead of an orderly close.
  static Step reset() { return {Step::Kind::Reset, {}}; }

  explicit ScriptedPeer(std::vector<Step> steps) : steps_(std::move(steps)) {
    kvo_start_sockets();
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      problems.push_back("cannot listen");
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedPeer() { finish(); }
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  uint16_t port() const { return port_; }

  // Waits until the script is over and the client has closed (or the peer
  // gave up waiting for it); returns every byte received.
  const std::string& finish() {
    if (thread_.joinable()) thread_.join();
    if (listener_ != KVO_NO_SOCKET) kvo_close_socket(listener_);
    listener_ = KVO_NO_SOCKET;
    return received_;
  }

  std::vector<std::string> problems;

 private:
  // Reads into received_ until it holds at least size bytes, or until the
  // client closes or nothing comes for the bound.
  bool readUntil(kvo_socket_t socket, size_t size, int boundMs) {
    char buffer[65536];
    while (received_.size() < size) {
      kvo_pollfd entry{socket, POLLIN, 0};
      if (kvo_poll(&entry, 1, boundMs) <= 0) return false;
      const long long got = kvo_recv(socket, buffer, sizeof buffer);
      if (got <= 0) return false;
      received_.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }

  void serve() {
    kvo_pollfd waiting{listener_, POLLIN, 0};
    if (kvo_poll(&waiting, 1, 10000) <= 0) {
      problems.push_back("no client came");
      return;
    }
    const kvo_socket_t socket = ::accept(listener_, nullptr, nullptr);
    if (socket == KVO_NO_SOCKET) {
      problems.push_back("accept failed");
      return;
    }
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    size_t expected = 0;
    bool closed = false;
    for (const Step& step : steps_) {
      if (step.kind == Step::Kind::Send) {
        if (kvo_send(socket, step.bytes.data(), step.bytes.size()) !=
            static_cast<long long>(step.bytes.size())) {
          problems.push_back("send failed");
        }
      } else if (step.kind == Step::Kind::Expect) {
        const size_t from = expected;
        expected += step.bytes.size();
        if (!readUntil(socket, expected, 5000) ||
            received_.compare(from, step.bytes.size(), step.bytes) != 0) {
          problems.push_back("expected \"" + step.bytes + "\", got \"" +
                             received_.substr(std::min(from, received_.size())) + "\"");
          break;
        }
      } else if (step.kind == Step::Kind::ExpectUpTo) {
        size_t found = std::string::npos;
        while ((found = received_.find(step.bytes, expected)) == std::string::npos) {
          if (!readUntil(socket, received_.size() + 1, 5000)) break;
        }
        if (found == std::string::npos) {
          problems.push_back("nothing ended with \"" + step.bytes + "\"");
          break;
        }
        expected = found + step.bytes.size();
      } else if (step.kind == Step::Kind::Pause) {
        std::this_thread::sleep_for(std::chrono::milliseconds(step.milliseconds));
      } else if (step.kind == Step::Kind::Repeat) {
        std::string block;
        while (block.size() < (size_t{1} << 16)) block += step.bytes;
        for (size_t sent = 0; sent < step.total;) {
          const size_t size = std::min(block.size(), step.total - sent);
          const long long put = kvo_send(socket, block.data(), size);
          if (put <= 0) break;  // the client gave up on us
          sent += static_cast<size_t>(put);
        }
      } else if (step.kind == Step::Kind::Drip) {
        for (char c : step.bytes) {
          if (kvo_send(socket, &c, 1) != 1) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(step.milliseconds));
        }
      } else if (step.kind == Step::Kind::Reset) {
        const linger hard{1, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
        closed = true;
        break;
      } else {
        closed = true;
        break;
      }
    }
    if (!closed) readUntil(socket, SIZE_MAX, 10000);
    kvo_close_socket(socket);
  }

  std::vector<Step> steps_;
  kvo_socket_t listener_ = KVO_NO_SOCKET;
  uint16_t port_ = 0;
  std::thread thread_;
  std::string received_;
};

}  // namespace kvo::test
