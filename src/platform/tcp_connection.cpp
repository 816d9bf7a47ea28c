#include "platform/tcp_connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "platform/address_info.h"

namespace kvo::platform {

namespace {

int64_t monotonicMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits for events on socket for at most timeoutMs (negative: no bound),
// resuming after signals with the time that is left.
IoStatus waitFor(int socket, short events, int64_t timeoutMs) {
  const int64_t deadline = timeoutMs < 0 ? 0 : monotonicMilliseconds() + timeoutMs;
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      const int64_t left = deadline - monotonicMilliseconds();
      wait = left <= 0 ? 0 : static_cast<int>(left < INT_MAX ? left : INT_MAX);
    }
    pollfd entry{socket, events, 0};
    const int ready = ::poll(&entry, 1, wait);
    if (ready > 0) return IoStatus::Ok;
    if (ready == 0) {
      // A very long time-out is waited for in pieces of INT_MAX ms.
      if (timeoutMs >= 0 && deadline - monotonicMilliseconds() > 0) continue;
      return IoStatus::TimedOut;
    }
    if (errno != EINTR) return IoStatus::Failed;
  }
}

int64_t millisecondsOf(int32_t seconds) { return static_cast<int64_t>(seconds < 0 ? 0 : seconds) * 1000; }

// A connect interrupted by a signal goes on in the background; its outcome
// is read once the socket becomes writable.
bool finishInterruptedConnect(int socket) {
  if (waitFor(socket, POLLOUT, -1) != IoStatus::Ok) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

int connectTo(int family, const sockaddr* address, socklen_t size) {
  const int socket = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (socket < 0) return -1;
  const int on = 1;
  if (::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
    ::close(socket);
    return -1;
  }
  if (::connect(socket, address, size) == 0 || (errno == EINTR && finishInterruptedConnect(socket))) {
    return socket;
  }
  ::close(socket);
  return -1;
}

}  // namespace

bool startSocketLibrary() { return true; }
void stopSocketLibrary() {}

namespace {

// The system's text with a lower-case first letter, to read inside a sentence.
std::string errorWords(int error) {
  char buffer[256];
  std::string text = ::strerror_r(error, buffer, sizeof buffer);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      (text.size() < 2 || text[1] < 'A' || text[1] > 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace

TcpConnection::~TcpConnection() { close(); }

IoStatus TcpConnection::open(const char* host, uint16_t port) {
  failureText_.clear();
  errno = 0;
  const IoStatus status = openAddresses(host, port);
  if (status == IoStatus::HostNotFound) {
    failureText_ = "host not found";
  } else if (status != IoStatus::Ok) {
    failureText_ = errno != 0 ? errorWords(errno) : "connection failed";
  }
  return status;
}

IoStatus TcpConnection::openAddresses(const char* host, uint16_t port) {
  close();
  if (host == nullptr) return IoStatus::HostNotFound;

  sockaddr_in literal{};
  if (::inet_pton(AF_INET, host, &literal.sin_addr) == 1) {
    literal.sin_family = AF_INET;
    literal.sin_port = htons(port);
    socket_ = connectTo(AF_INET, reinterpret_cast<const sockaddr*>(&literal), sizeof literal);
    return socket_ >= 0 ? IoStatus::Ok : IoStatus::Failed;
  }

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host, nullptr, &hints, &found);
  if (rc == EAI_SYSTEM || rc == EAI_MEMORY) return IoStatus::Failed;
  if (rc != 0 || found == nullptr) return IoStatus::HostNotFound;
  const AddressInfoList list(found);

  for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in address{};
      std::memcpy(&address, entry->ai_addr, sizeof address);
      address.sin_port = htons(port);
      socket_ = connectTo(AF_INET, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
      sockaddr_in6 address{};
      std::memcpy(&address, entry->ai_addr, sizeof address);
      address.sin6_port = htons(port);
      socket_ = connectTo(AF_INET6, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    if (socket_ >= 0) return IoStatus::Ok;
  }
  return IoStatus::Failed;
}

IoStatus TcpConnection::waitReadable(int32_t timeoutSeconds) {
  if (socket_ < 0) return IoStatus::Failed;
  return waitFor(socket_, POLLIN, millisecondsOf(timeoutSeconds));
}

IoStatus TcpConnection::receive(char* buffer, size_t capacity, size_t& received) {
  received = 0;
  if (socket_ < 0) return IoStatus::Failed;
  for (;;) {
    const ssize_t got = ::recv(socket_, buffer, capacity, MSG_DONTWAIT);
    if (got > 0) {
      received = static_cast<size_t>(got);
      return IoStatus::Ok;
    }
    if (got == 0) return IoStatus::Closed;
    if (errno == EINTR) continue;
    // A readiness that went away again: nothing received, nothing lost.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return IoStatus::Ok;
    return IoStatus::Failed;
  }
}

IoStatus TcpConnection::sendAll(std::string_view data, int32_t timeoutSeconds) {
  if (socket_ < 0) return IoStatus::Failed;
  const int64_t waitMs = timeoutSeconds > 0 ? millisecondsOf(timeoutSeconds) : -1;
  while (!data.empty()) {
    // Without blocking, so that a peer that stops reading cannot hold the
    // caller longer than the time-out; MSG_NOSIGNAL: a closed peer is an
    // error code here, not a signal that ends the host process.
    const ssize_t sent = ::send(socket_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      data.remove_prefix(static_cast<size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const IoStatus room = waitFor(socket_, POLLOUT, waitMs);
      if (room != IoStatus::Ok) return room;
      continue;
    }
    return IoStatus::Failed;
  }
  return IoStatus::Ok;
}

bool TcpConnection::close() {
  if (socket_ < 0) return true;
  const int rc = ::close(socket_);
  // Linux releases the descriptor even when close reports an error, so it is
  // never closed twice; an interrupted close is no failure of the connection.
  socket_ = -1;
  return rc == 0 || errno == EINTR;
}

}  // namespace kvo::platform
