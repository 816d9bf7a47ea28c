#pragma once
// The plain TCP byte stream.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/tcp_connection.h"
#include "transport/byte_stream.h"

namespace kvo {

class TcpStream final : public ByteStream {
 public:
  // Connects to host:port; on success stream holds the new connection.
  // failureText receives the system's words when it fails.
  static IoStatus open(const char* host, uint16_t port, std::unique_ptr<ByteStream>& stream,
                       std::string& failureText);

  IoStatus waitReadable(int32_t timeoutSeconds) override { return connection_.waitReadable(timeoutSeconds); }
  IoStatus receive(char* buffer, size_t capacity, size_t& received) override {
    return connection_.receive(buffer, capacity, received);
  }
  IoStatus send(std::string_view data, int32_t timeoutSeconds) override {
    return connection_.sendAll(data, timeoutSeconds);
  }
  bool close() override { return connection_.close(); }

 private:
  platform::TcpConnection connection_;
};

}  // namespace kvo
