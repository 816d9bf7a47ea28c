/*
 * Runs one TCP connection over Winsock, from name lookup to close. startSocketLibrary must have
 * succeeded before open, and open before data can move. connectTo blocks until connected and then
 * makes the socket non-blocking, so waitReadable and sendAll do their waiting in waitFor. They
 * share socket_ with receive: a negative value means no connection, and all three then fail at
 * once. A failed open leaves its reason in failureText_, mostly taken from Winsock's last error.
 */
#include "platform/tcp_connection.h"

#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "platform/address_info.h"

namespace kvo::platform {

namespace {

SOCKET native(NativeSocket socket) { return static_cast<SOCKET>(socket); }

int64_t monotonicMilliseconds() { return static_cast<int64_t>(::GetTickCount64()); }

// Waits for events on socket for at most timeoutMs (negative: no bound).
IoStatus waitFor(SOCKET socket, short events, int64_t timeoutMs) {
  // The deadline is fixed once, so a retry after WSAEINTR waits only for what is left. A time-out
  // of 0 leaves nothing to wait for and gives a single poll that does not block.
  const int64_t deadline = timeoutMs < 0 ? 0 : monotonicMilliseconds() + timeoutMs;
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      const int64_t left = deadline - monotonicMilliseconds();
      // For 3,000,000,000 ms the first poll waits 2,147,483,647 ms and a later round the remaining
      // 852,516,353.
      wait = left <= 0 ? 0 : static_cast<int>(left < INT_MAX ? left : INT_MAX);
    }
    WSAPOLLFD entry{};
    entry.fd = socket;
    entry.events = events;
    const int ready = ::WSAPoll(&entry, 1, wait);
    // Errors and hang-ups count as ready too, so Ok does not promise data or room; the recv or
    // send that follows finds out.
    if (ready > 0) return IoStatus::Ok;
    if (ready == 0) {
      // A very long time-out is waited for in pieces of INT_MAX ms.
      if (timeoutMs >= 0 && deadline - monotonicMilliseconds() > 0) continue;
      return IoStatus::TimedOut;
    }
    if (::WSAGetLastError() != WSAEINTR) return IoStatus::Failed;
  }
}

// Widened before the multiplication, which would overflow an int32_t from 2,147,484 seconds on.
// Negative seconds become 0, so waitReadable cannot ask waitFor for an unbounded wait.
int64_t millisecondsOf(int32_t seconds) { return static_cast<int64_t>(seconds < 0 ? 0 : seconds) * 1000; }

// Connects (blocking), then switches the socket to non-blocking mode: Windows
// has no per-call MSG_DONTWAIT, and every later wait goes through WSAPoll.
NativeSocket connectTo(int family, const sockaddr* address, int size) {
  const SOCKET socket =
      ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return -1;
  const BOOL on = TRUE;
  u_long nonBlocking = 1;
  // The order matters: on a non-blocking socket connect would return at once with WSAEWOULDBLOCK
  // and count as a failure here. TCP_NODELAY lets short writes leave without waiting for earlier
  // ones to be acknowledged.
  if (::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on) != 0 ||
      ::connect(socket, address, size) != 0 ||
      ::ioctlsocket(socket, static_cast<long>(FIONBIO), &nonBlocking) != 0) {
    // The failure's own code, not the close's, is what the caller reports.
    const int error = ::WSAGetLastError();
    ::closesocket(socket);
    ::WSASetLastError(error);
    return -1;
  }
  return static_cast<NativeSocket>(socket);
}

// Winsock's failures of a connect in the words the POSIX build has for them.
std::string connectWords(int error) {
  switch (error) {
    case WSAECONNREFUSED:
      return "connection refused";
    case WSAETIMEDOUT:
      return "connection timed out";
    case WSAENETUNREACH:
      return "network is unreachable";
    case WSAEHOSTUNREACH:
      return "no route to host";
    case WSAECONNRESET:
      return "connection reset by peer";
    case WSAEADDRNOTAVAIL:
      return "cannot assign requested address";
    case WSAEACCES:
      return "permission denied";
    case 0:
      return "connection failed";
    default:
      return "connection failed (Winsock error " + std::to_string(error) + ")";
  }
}

}  // namespace

// Winsock counts its start-ups itself: each successful WSAStartup is paired
// with one WSACleanup, so every live session holds one.
bool startSocketLibrary() {
  WSADATA data{};
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  // A start-up can succeed with an older version than the one asked for; it still counts as one
  // and has to be undone.
  if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
    ::WSACleanup();
    return false;
  }
  return true;
}

void stopSocketLibrary() { ::WSACleanup(); }

TcpConnection::~TcpConnection() { close(); }

IoStatus TcpConnection::open(const char* host, uint16_t port) {
  failureText_.clear();
  ::WSASetLastError(0);
  const IoStatus status = openAddresses(host, port);
  if (status == IoStatus::HostNotFound) {
    failureText_ = "host not found";
  } else if (status != IoStatus::Ok) {
    failureText_ = connectWords(::WSAGetLastError());
  }
  return status;
}

IoStatus TcpConnection::openAddresses(const char* host, uint16_t port) {
  close();
  if (host == nullptr) return IoStatus::HostNotFound;

  // An IPv4 literal needs no lookup and gets one attempt; IPv6 literals go through getaddrinfo.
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
  // These are local failures that say nothing about the name, so they are kept apart from
  // HostNotFound.
  if (rc == EAI_MEMORY || rc == WSANOTINITIALISED) return IoStatus::Failed;
  if (rc != 0 || found == nullptr) return IoStatus::HostNotFound;
  const AddressInfoList list(found);

  // Addresses are tried in the resolver's order until one connects. Each needs the port filled in,
  // because getaddrinfo was given no service. Entries of other families leave socket_ negative and
  // are passed over.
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
  return waitFor(native(socket_), POLLRDNORM, millisecondsOf(timeoutSeconds));
}

IoStatus TcpConnection::receive(char* buffer, size_t capacity, size_t& received) {
  received = 0;
  if (socket_ < 0) return IoStatus::Failed;
  const int size = capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
  for (;;) {
    const int got = ::recv(native(socket_), buffer, size, 0);
    if (got > 0) {
      received = static_cast<size_t>(got);
      return IoStatus::Ok;
    }
    if (got == 0) return IoStatus::Closed;
    const int error = ::WSAGetLastError();
    if (error == WSAEINTR) continue;
    // A readiness that went away again: nothing received, nothing lost.
    if (error == WSAEWOULDBLOCK) return IoStatus::Ok;
    return IoStatus::Failed;
  }
}

IoStatus TcpConnection::sendAll(std::string_view data, int32_t timeoutSeconds) {
  if (socket_ < 0) return IoStatus::Failed;
  // Zero or less means no bound here, whereas waitReadable polls once for 0. The bound applies to
  // each wait for room, so a slow peer that keeps reading can stretch the whole call beyond it.
  const int64_t waitMs = timeoutSeconds > 0 ? millisecondsOf(timeoutSeconds) : -1;
  while (!data.empty()) {
    // The socket does not block, so that a peer that stops reading cannot
    // hold the caller longer than the time-out.
    const int piece = data.size() > INT_MAX ? INT_MAX : static_cast<int>(data.size());
    const int sent = ::send(native(socket_), data.data(), piece, 0);
    if (sent > 0) {
      data.remove_prefix(static_cast<size_t>(sent));
      continue;
    }
    const int error = ::WSAGetLastError();
    if (sent < 0 && error == WSAEINTR) continue;
    if (sent < 0 && error == WSAEWOULDBLOCK) {
      const IoStatus room = waitFor(native(socket_), POLLWRNORM, waitMs);
      // Part of data may already have gone out by now, and the caller is not told how much.
      if (room != IoStatus::Ok) return room;
      continue;
    }
    return IoStatus::Failed;
  }
  return IoStatus::Ok;
}

bool TcpConnection::close() {
  if (socket_ < 0) return true;
  const int rc = ::closesocket(native(socket_));
  // Cleared even when closesocket fails, so that the destructor or a later open does not close the
  // same handle again.
  socket_ = -1;
  return rc == 0;
}

}  // namespace kvo::platform
