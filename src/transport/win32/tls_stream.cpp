// TLS in a Windows build: the system's own engine (Schannel) behind the same
// seam as the OpenSSL stream, with the same checks and result codes. The
// engine works on bytes; this stream carries them over the inner stream with
// its bounded waits, so time-outs and failures read as they do over TCP.
#include "transport/tls_stream.h"

#include <cstring>

#include "kvo_email.h"
#include "platform/win32/secure_channel.h"
#include "transport/io_result.h"

namespace kvo {

namespace {

using platform::win32::ChannelFailure;
using platform::win32::ChannelOutcome;
using platform::win32::ChannelStep;
using platform::win32::SecureChannel;
using platform::win32::Unwrapped;

// What one read of the inner stream asks for at most.
constexpr size_t kReadBlock = 65536;

int32_t codeOf(ChannelFailure failure) {
  switch (failure) {
    case ChannelFailure::None:
      return EMAIL_SUCCESS;
    case ChannelFailure::Certificate:
      return EMAIL_ERR_CERTIFICATE;
    case ChannelFailure::NoMemory:
      return EMAIL_ERR_NO_MEMORY;
    case ChannelFailure::Tls:
      break;
  }
  return EMAIL_ERR_TLS;
}

class SchannelStream final : public ByteStream {
 public:
  explicit SchannelStream(std::unique_ptr<ByteStream> inner) : inner_(std::move(inner)) {}

  TlsOutcome handshake(const TlsSettings& settings, const std::string& host, int32_t timeoutSeconds);
  std::unique_ptr<ByteStream> release() { return std::move(inner_); }

  IoStatus waitReadable(int32_t timeoutSeconds) override;
  IoStatus receive(char* buffer, size_t capacity, size_t& received) override;
  IoStatus send(std::string_view data, int32_t timeoutSeconds) override;
  // Sends close_notify (without waiting for the peer's), then closes the inner stream.
  bool close() override;
  std::string securityInfo() const override { return info_; }

 private:
  // Appends what the connection holds to incoming_ (maybe nothing).
  IoStatus readInner();
  // Reads from the connection and decrypts what makes whole records.
  IoStatus pull();
  // Decrypts the whole records in incoming_.
  IoStatus unwrap();
  size_t plainLeft() const { return plain_.size() - plainStart_; }

  std::unique_ptr<ByteStream> inner_;
  SecureChannel channel_;
  std::string incoming_;  // encrypted bytes that make no whole record yet
  std::string plain_;     // decrypted bytes from plainStart_ on not handed out yet
  size_t plainStart_ = 0;
  std::string outgoing_;
  bool innerEnded_ = false;  // the connection reached its end
  bool peerEnded_ = false;   // close_notify, or the connection's end between records
  bool usable_ = false;      // handshake done and no fatal error since
  bool closed_ = false;
  std::string info_;
};

IoStatus SchannelStream::readInner() {
  const size_t at = incoming_.size();
  incoming_.resize(at + kReadBlock);
  size_t got = 0;
  const IoStatus status = inner_->receive(incoming_.data() + at, kReadBlock, got);
  incoming_.resize(at + got);
  if (status == IoStatus::Closed) innerEnded_ = true;
  return status;
}

TlsOutcome SchannelStream::handshake(const TlsSettings& settings, const std::string& host,
                                     int32_t timeoutSeconds) {
  const ChannelOutcome opened =
      channel_.open(host, settings.caFile, settings.caDirectory, !settings.insecure);
  if (!opened.ok()) return {codeOf(opened.failure), opened.text};
  for (;;) {
    ChannelOutcome outcome;
    std::string output;
    const ChannelStep step = channel_.handshake(incoming_, output, outcome);
    if (!output.empty()) {
      const IoStatus sent = inner_->send(output, timeoutSeconds);
      if (sent == IoStatus::TimedOut && step != ChannelStep::Failed)
        return {EMAIL_ERR_TIMEOUT, "the TLS handshake timed out"};
      if (sent != IoStatus::Ok && step != ChannelStep::Failed)
        return {resultCodeOf(sent), "the connection failed during the TLS handshake"};
    }
    if (step == ChannelStep::Done) break;
    if (step == ChannelStep::Failed) return {codeOf(outcome.failure), outcome.text};
    IoStatus status = inner_->waitReadable(timeoutSeconds);
    if (status == IoStatus::Ok) status = readInner();
    if (status == IoStatus::TimedOut) return {EMAIL_ERR_TIMEOUT, "the TLS handshake timed out"};
    if (status == IoStatus::Closed)
      return {EMAIL_ERR_TLS, "TLS handshake failed: the server closed the connection"};
    if (status != IoStatus::Ok)
      return {resultCodeOf(status), "the connection failed during the TLS handshake"};
  }
  usable_ = true;
  info_ = channel_.describe();
  // Records that came with the handshake's last message (a greeting) are
  // read now: the connection will not announce them again.
  if (!incoming_.empty() && unwrap() != IoStatus::Ok)
    return {EMAIL_ERR_TLS, "TLS failed: a record after the handshake could not be read"};
  return {};
}

IoStatus SchannelStream::pull() {
  const IoStatus status = readInner();
  if (status != IoStatus::Ok && status != IoStatus::Closed) {
    usable_ = false;
    return status;
  }
  return unwrap();
}

IoStatus SchannelStream::unwrap() {
  if (plainStart_ == plain_.size()) {
    plain_.clear();
    plainStart_ = 0;
  }
  std::string answer;
  const Unwrapped unwrapped = channel_.decrypt(incoming_, plain_, answer);
  if (unwrapped == Unwrapped::Failed) {
    usable_ = false;
    return IoStatus::Failed;
  }
  // A post-handshake message may want an answer.
  if (!answer.empty() && inner_->send(answer, 1) != IoStatus::Ok) {
    usable_ = false;
    return IoStatus::Failed;
  }
  // A peer that closes without close_notify ends the stream as well; the
  // replies carry their own ends, so a cut reply is still seen as one.
  if (unwrapped == Unwrapped::Closed || innerEnded_) peerEnded_ = true;
  return IoStatus::Ok;
}

IoStatus SchannelStream::waitReadable(int32_t timeoutSeconds) {
  if (!usable_) return IoStatus::Failed;
  // What is left in incoming_ makes no record: the rest must come from the connection.
  if (plainLeft() > 0 || peerEnded_) return IoStatus::Ok;
  return inner_->waitReadable(timeoutSeconds);
}

IoStatus SchannelStream::receive(char* buffer, size_t capacity, size_t& received) {
  received = 0;
  if (!usable_) return IoStatus::Failed;
  if (plainLeft() == 0 && !peerEnded_) {
    const IoStatus status = pull();
    if (status != IoStatus::Ok) return status;
  }
  if (plainLeft() == 0) return peerEnded_ ? IoStatus::Closed : IoStatus::Ok;
  received = capacity < plainLeft() ? capacity : plainLeft();
  std::memcpy(buffer, plain_.data() + plainStart_, received);
  plainStart_ += received;
  return IoStatus::Ok;
}

IoStatus SchannelStream::send(std::string_view data, int32_t timeoutSeconds) {
  if (!usable_) return IoStatus::Failed;
  if (data.empty()) return IoStatus::Ok;
  outgoing_.clear();
  if (!channel_.encrypt(data, outgoing_)) {
    usable_ = false;
    return IoStatus::Failed;
  }
  const IoStatus status = inner_->send(outgoing_, timeoutSeconds);
  if (status != IoStatus::Ok) usable_ = false;
  return status;
}

bool SchannelStream::close() {
  if (closed_) return true;
  closed_ = true;
  if (usable_) {
    std::string notice;
    channel_.shutdown(notice);
    if (!notice.empty()) inner_->send(notice, 1);
  }
  usable_ = false;
  return inner_->close();
}

}  // namespace

TlsOutcome TlsStream::start(std::unique_ptr<ByteStream>& stream, const TlsSettings& settings,
                            const std::string& host, int32_t timeoutSeconds) {
  if (!stream) return {EMAIL_ERR_FAILED, "not connected"};
  auto tls = std::make_unique<SchannelStream>(std::move(stream));
  TlsOutcome outcome = tls->handshake(settings, host, timeoutSeconds);
  if (outcome.code == EMAIL_SUCCESS) {
    stream = std::move(tls);
  } else {
    stream = tls->release();
  }
  return outcome;
}

}  // namespace kvo
