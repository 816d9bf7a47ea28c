#pragma once
// A server on a loopback socket that plays an exact script to one client:
// send bytes, expect exact bytes, pause, close. What real servers will not
// do on request (split replies, silence, hanging up mid-reply) is scripted
// here. After the script it keeps reading until the client closes, so a test
// sees every byte the client sent.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "test_sockets.h"

namespace kvo::test {

class ScriptedPeer {
 public:
  struct Step {
    enum class Kind { Send, Expect, ExpectUpTo, Pause, Close, Repeat, Drip, Reset, Extended } kind;
    std::string bytes;
    int milliseconds = 0;
    size_t total = 0;
    int extension = 0;  // with Extended: which step of a derived peer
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

  explicit ScriptedPeer(std::vector<Step> steps) : ScriptedPeer(std::move(steps), 10000, Deferred{}) {
    start();
  }
  virtual ~ScriptedPeer() { finish(); }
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

 protected:
  // A derived peer (one that speaks TLS, say) builds on this, then calls
  // start() once it is whole, and finish() first in its destructor: the
  // thread calls its hooks. drainMs bounds the wait for the client's close.
  struct Deferred {};
  ScriptedPeer(std::vector<Step> steps, int drainMs, Deferred) : steps_(std::move(steps)), drainMs_(drainMs) {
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
  }
  void start() {
    if (port_ != 0) thread_ = std::thread([this] { serve(); });
  }

  // What a derived peer made of a step: not its own, or played, with the
  // script then going on, stopping, or over with the socket to be closed.
  enum class Played { NotMine, Next, Stop, Closed };
  virtual Played playOwn(const Step&) { return Played::NotMine; }
  // First thing in the peer's thread.
  virtual void serving() {}
  // Some bytes from the client: their count, or 0 or less when it closed or
  // nothing came for the bound.
  virtual long long receiveSome(char* buffer, size_t size, int boundMs) {
    kvo_pollfd entry{socket_, POLLIN, 0};
    if (kvo_poll(&entry, 1, boundMs) <= 0) return -1;
    return kvo_recv(socket_, buffer, size);
  }
  // All of bytes, or false.
  virtual bool sendAll(std::string_view bytes) {
    return kvo_send(socket_, bytes.data(), bytes.size()) == static_cast<long long>(bytes.size());
  }
  // After the script and the wait for the client, before the socket closes.
  virtual void scriptOver() {}

  void sendOrNote(std::string_view bytes) {
    if (!sendAll(bytes)) problems.push_back("send failed");
  }

  // Reads into received_ until it holds at least size bytes, or until the
  // client closes or nothing comes for the bound.
  bool readUntil(size_t size, int boundMs) {
    char buffer[65536];
    while (received_.size() < size) {
      const long long got = receiveSome(buffer, sizeof buffer, boundMs);
      if (got <= 0) return false;
      received_.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }

  kvo_socket_t socket_ = KVO_NO_SOCKET;
  std::string received_;

 private:
  void serve() {
    serving();
    kvo_pollfd waiting{listener_, POLLIN, 0};
    if (kvo_poll(&waiting, 1, 10000) <= 0) {
      problems.push_back("no client came");
      return;
    }
    socket_ = ::accept(listener_, nullptr, nullptr);
    if (socket_ == KVO_NO_SOCKET) {
      problems.push_back("accept failed");
      return;
    }
    const int on = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    size_t expected = 0;
    bool closed = false;
    for (const Step& step : steps_) {
      const Played own = playOwn(step);
      if (own == Played::Next) continue;
      if (own != Played::NotMine) {
        closed = own == Played::Closed;
        break;
      }
      if (step.kind == Step::Kind::Send) {
        sendOrNote(step.bytes);
      } else if (step.kind == Step::Kind::Expect) {
        const size_t from = expected;
        expected += step.bytes.size();
        if (!readUntil(expected, 5000) || received_.compare(from, step.bytes.size(), step.bytes) != 0) {
          problems.push_back("expected \"" + step.bytes + "\", got \"" +
                             received_.substr(std::min(from, received_.size())) + "\"");
          break;
        }
      } else if (step.kind == Step::Kind::ExpectUpTo) {
        size_t found = std::string::npos;
        while ((found = received_.find(step.bytes, expected)) == std::string::npos) {
          if (!readUntil(received_.size() + 1, 5000)) break;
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
          const long long put = kvo_send(socket_, block.data(), size);
          if (put <= 0) break;  // the client gave up on us
          sent += static_cast<size_t>(put);
        }
      } else if (step.kind == Step::Kind::Drip) {
        for (char c : step.bytes) {
          if (kvo_send(socket_, &c, 1) != 1) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(step.milliseconds));
        }
      } else if (step.kind == Step::Kind::Reset) {
        const linger hard{1, 0};
        ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
        closed = true;
        break;
      } else {
        closed = true;
        break;
      }
    }
    if (!closed) readUntil(SIZE_MAX, drainMs_);
    scriptOver();
    kvo_close_socket(socket_);
  }

  std::vector<Step> steps_;
  int drainMs_;
  kvo_socket_t listener_ = KVO_NO_SOCKET;
  uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace kvo::test
