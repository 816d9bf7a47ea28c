// TLS in a Windows build: not there yet (it will use Schannel, the system's
// own TLS, behind this same interface). Every upgrade fails with the TLS
// code and says why, so that no session ever goes on in the clear when TLS
// was asked for.
#include "transport/tls_stream.h"

#include "kvo_email.h"

namespace kvo {

TlsStream::TlsStream(std::unique_ptr<ByteStream> inner) : inner_(std::move(inner)) {}

TlsStream::~TlsStream() = default;

TlsOutcome TlsStream::start(std::unique_ptr<ByteStream>& stream, const TlsSettings& settings,
                            const std::string& host, int32_t timeoutSeconds) {
  (void)stream;
  (void)settings;
  (void)host;
  (void)timeoutSeconds;
  return {EMAIL_ERR_TLS, "TLS is not available in this Windows build"};
}

IoStatus TlsStream::waitReadable(int32_t) { return IoStatus::Failed; }
IoStatus TlsStream::receive(char*, size_t, size_t& received) {
  received = 0;
  return IoStatus::Failed;
}
IoStatus TlsStream::send(std::string_view, int32_t) { return IoStatus::Failed; }
bool TlsStream::close() { return inner_ == nullptr || inner_->close(); }

}  // namespace kvo
