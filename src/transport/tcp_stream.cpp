/*
 * Opens a TCP connection and hands it over as a ByteStream.
 */
#include "transport/tcp_stream.h"

namespace kvo {

IoStatus TcpStream::open(const char* host, uint16_t port, std::unique_ptr<ByteStream>& stream,
                         std::string& failureText) {
  auto tcp = std::make_unique<TcpStream>();
  const IoStatus status = tcp->connection_.open(host, port);
  failureText = tcp->connection_.failureText();
  // On failure stream keeps what it held; failureText is overwritten either way.
  if (status == IoStatus::Ok) stream = std::move(tcp);
  return status;
}

}  // namespace kvo
