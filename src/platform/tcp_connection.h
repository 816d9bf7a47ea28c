#pragma once
// One TCP connection with bounded waits: the only place that knows sockets.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/io_status.h"

namespace kvo::platform {

// The system's socket: a descriptor on POSIX, a handle-sized SOCKET on
// Windows (whose INVALID_SOCKET is the all-ones value, -1 here).
#ifdef _WIN32
using NativeSocket = intptr_t;
#else
using NativeSocket = int;
#endif

// POSIX needs no start-up of its socket layer; a port to a platform that does
// (one start-up per live session) fills these in.
bool startSocketLibrary();
void stopSocketLibrary();

class TcpConnection {
 public:
  TcpConnection() = default;
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Connects to host:port. A dotted IPv4 address is used as it is; a name is
  // resolved (IPv4 and IPv6) and its addresses are tried in order until one
  // accepts. Every connection has TCP_NODELAY: commands are small and each
  // waits for its reply. Any earlier connection is closed first.
  IoStatus open(const char* host, uint16_t port);

  // Readable (data, end of stream or an error pending) within timeoutSeconds;
  // 0 polls once.
  IoStatus waitReadable(int32_t timeoutSeconds);
  // One receive of at most capacity bytes; Closed when the peer has closed.
  IoStatus receive(char* buffer, size_t capacity, size_t& received);
  // Sends every byte, however many calls that takes. Each wait for room in
  // the send buffer is bounded by timeoutSeconds; 0 waits without bound, since
  // a writer cannot make progress without waiting.
  IoStatus sendAll(std::string_view data, int32_t timeoutSeconds);
  // Releases the socket; false when the platform reported an error (the
  // socket is released all the same).
  bool close();

  // The system's words for why the last open failed ("connection refused"),
  // or empty.
  const std::string& failureText() const { return failureText_; }

 private:
  IoStatus openAddresses(const char* host, uint16_t port);

  NativeSocket socket_ = -1;
  std::string failureText_;
};

}  // namespace kvo::platform
