#pragma once
// What a mail session needs from its connection. The session speaks its
// protocol over this interface only, so that an encrypted stream can take the
// place of the plain TCP one without touching SMTP or POP3.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/io_status.h"

namespace kvo {

using platform::IoStatus;

class ByteStream {
 public:
  virtual ~ByteStream() = default;

  // Ok once received data (or the end of the stream) is there to be read;
  // TimedOut after timeoutSeconds (0: look once).
  virtual IoStatus waitReadable(int32_t timeoutSeconds) = 0;
  // At most capacity bytes of what is there; Ok with 0 bytes when nothing is
  // there after all; Closed at the end of the stream.
  virtual IoStatus receive(char* buffer, size_t capacity, size_t& received) = 0;
  // Every byte of data, each wait for room bounded by timeoutSeconds.
  virtual IoStatus send(std::string_view data, int32_t timeoutSeconds) = 0;
  // Ends the stream; false when the platform reported an error.
  virtual bool close() = 0;
  // After a TLS handshake: protocol, cipher and the peer's certificate in
  // words; empty for a plain stream.
  virtual std::string securityInfo() const { return {}; }
};

}  // namespace kvo
