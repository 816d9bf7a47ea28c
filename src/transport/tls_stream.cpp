#include "transport/tls_stream.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string_view>

#include "kvo_email.h"
#include "transport/io_result.h"

namespace kvo {

namespace {

// What one send gathers at most before it goes to the inner stream.
constexpr size_t kGatherLimit = 65536;

// The reason of the engine's first queued error in words ("unsupported
// protocol"), and the queue emptied so that it cannot be blamed on a later call.
std::string engineError() {
  const unsigned long error = ERR_get_error();
  ERR_clear_error();
  if (error == 0) return "unknown error";
  const char* reason = ERR_reason_error_string(error);
  return reason != nullptr ? reason : "unknown error";
}

std::string nameText(const X509_NAME* name) {
  BIO* out = BIO_new(BIO_s_mem());
  if (out == nullptr) return {};
  X509_NAME_print_ex(out, name, 0, XN_FLAG_RFC2253);
  char* data = nullptr;
  const long size = BIO_get_mem_data(out, &data);
  std::string text(data != nullptr && size > 0 ? std::string(data, static_cast<size_t>(size))
                                               : std::string());
  BIO_free(out);
  return text;
}

}  // namespace

TlsStream::TlsStream(std::unique_ptr<ByteStream> inner) : inner_(std::move(inner)) {}

TlsStream::~TlsStream() {
  if (ssl_ != nullptr) SSL_free(ssl_);
  if (context_ != nullptr) SSL_CTX_free(context_);
  if (method_ != nullptr) BIO_meth_free(method_);
}

int TlsStream::writeToInner(BIO* bio, const char* data, size_t size, size_t* written) {
  auto* self = static_cast<TlsStream*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (self->gathering_) {
    // Records of one send go out together: a record is at most 16 KB, and a
    // system call per record would cost more than the copy.
    self->gathered_.append(data, size);
    *written = size;
    return self->gathered_.size() < kGatherLimit || self->sendGathered() ? 1 : 0;
  }
  const IoStatus status = self->inner_->send(std::string_view(data, size), self->ioTimeout_);
  if (status != IoStatus::Ok) {
    self->ioFailure_ = status;
    return 0;
  }
  *written = size;
  return 1;
}

bool TlsStream::sendGathered() {
  if (gathered_.empty()) return true;
  const IoStatus status = inner_->send(gathered_, ioTimeout_);
  gathered_.clear();
  if (status == IoStatus::Ok) return true;
  ioFailure_ = status;
  return false;
}

int TlsStream::readFromInner(BIO* bio, char* data, size_t size, size_t* read) {
  auto* self = static_cast<TlsStream*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  size_t got = 0;
  const IoStatus status = self->inner_->receive(data, size, got);
  if (status == IoStatus::Ok && got > 0) {
    *read = got;
    return 1;
  }
  // Nothing there yet: the engine asks again after the next wait.
  if (status == IoStatus::Ok) BIO_set_retry_read(bio);
  // The end of the stream reads as 0 without a retry, any failure too; the
  // failure is kept so that a time-out stays a time-out.
  if (status == IoStatus::Closed) self->innerEnded_ = true;
  if (status != IoStatus::Ok && status != IoStatus::Closed) self->ioFailure_ = status;
  return 0;
}

long TlsStream::controlInner(BIO* bio, int command, long, void*) {
  if (command == BIO_CTRL_FLUSH) return 1;
  // The engine tells the end of the stream from a failure by this.
  if (command == BIO_CTRL_EOF) return static_cast<TlsStream*>(BIO_get_data(bio))->innerEnded_ ? 1 : 0;
  return 0;
}

TlsOutcome TlsStream::start(std::unique_ptr<ByteStream>& stream, const TlsSettings& settings,
                            const std::string& host, int32_t timeoutSeconds) {
  if (!stream) return {EMAIL_ERR_FAILED, "not connected"};
  std::unique_ptr<TlsStream> tls(new TlsStream(std::move(stream)));
  TlsOutcome outcome = tls->handshake(settings, host, timeoutSeconds);
  if (outcome.code == EMAIL_SUCCESS) {
    stream = std::move(tls);
  } else {
    stream = std::move(tls->inner_);
  }
  return outcome;
}

TlsOutcome TlsStream::handshake(const TlsSettings& settings, const std::string& host,
                                int32_t timeoutSeconds) {
  TlsOutcome prepared = prepare(settings, host);
  if (prepared.code != EMAIL_SUCCESS) return prepared;
  ioTimeout_ = timeoutSeconds;
  for (;;) {
    ioFailure_ = IoStatus::Ok;
    const int rc = SSL_connect(ssl_);
    if (rc == 1) break;
    const int error = SSL_get_error(ssl_, rc);
    if (error != SSL_ERROR_WANT_READ) return handshakeFailure(error);
    const IoStatus status = inner_->waitReadable(timeoutSeconds);
    if (status == IoStatus::TimedOut) return {EMAIL_ERR_TIMEOUT, "the TLS handshake timed out"};
    if (status != IoStatus::Ok)
      return {resultCodeOf(status), "the connection failed during the TLS handshake"};
  }
  usable_ = true;
  info_ = std::string(SSL_get_version(ssl_)) + " " + SSL_get_cipher_name(ssl_) + describePeer();
  return {};
}

TlsOutcome TlsStream::handshakeFailure(int error) {
  // The certificate's verdict first: it says which check failed.
  const long verified = SSL_get_verify_result(ssl_);
  if (verified != X509_V_OK) {
    ERR_clear_error();
    return {EMAIL_ERR_CERTIFICATE,
            std::string("certificate verify failed: ") + X509_verify_cert_error_string(verified)};
  }
  if (ioFailure_ == IoStatus::TimedOut) return {EMAIL_ERR_TIMEOUT, "the TLS handshake timed out"};
  if (ioFailure_ != IoStatus::Ok) {
    ERR_clear_error();
    return {resultCodeOf(ioFailure_), "the connection failed during the TLS handshake"};
  }
  if (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN) {
    ERR_clear_error();
    return {EMAIL_ERR_TLS, "TLS handshake failed: the server closed the connection"};
  }
  return {EMAIL_ERR_TLS, "TLS handshake failed: " + engineError()};
}

TlsOutcome TlsStream::prepare(const TlsSettings& settings, const std::string& host) {
  ERR_clear_error();
  context_ = SSL_CTX_new(TLS_client_method());
  if (context_ == nullptr) return {EMAIL_ERR_NO_MEMORY, "out of memory"};
  SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
  // A peer that closes after its last reply without close_notify reads as
  // the end of the stream; the replies carry their own ends, so a cut reply
  // is still seen as one.
  SSL_CTX_set_options(context_, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
  // Whole records (and more) per read of the inner stream.
  SSL_CTX_set_read_ahead(context_, 1);
  SSL_CTX_set_default_read_buffer_len(context_, size_t{4} * 16384);
  if (!settings.caFile.empty() || !settings.caDirectory.empty()) {
    const char* file = settings.caFile.empty() ? nullptr : settings.caFile.c_str();
    const char* directory = settings.caDirectory.empty() ? nullptr : settings.caDirectory.c_str();
    if (SSL_CTX_load_verify_locations(context_, file, directory) != 1) {
      ERR_clear_error();
      return {EMAIL_ERR_TLS, "the CA file or directory could not be loaded"};
    }
  } else if (SSL_CTX_set_default_verify_paths(context_) != 1) {
    ERR_clear_error();
    return {EMAIL_ERR_TLS, "the system's trust store could not be loaded"};
  }
  SSL_CTX_set_verify(context_, settings.insecure ? SSL_VERIFY_NONE : SSL_VERIFY_PEER, nullptr);

  ssl_ = SSL_new(context_);
  method_ = BIO_meth_new(BIO_TYPE_SOURCE_SINK, "kvo byte stream");
  if (ssl_ == nullptr || method_ == nullptr) return {EMAIL_ERR_NO_MEMORY, "out of memory"};
  BIO_meth_set_write_ex(method_, writeToInner);
  BIO_meth_set_read_ex(method_, readFromInner);
  BIO_meth_set_ctrl(method_, controlInner);
  BIO* bio = BIO_new(method_);
  if (bio == nullptr) return {EMAIL_ERR_NO_MEMORY, "out of memory"};
  BIO_set_data(bio, this);
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl_, bio, bio);

  X509_VERIFY_PARAM* check = SSL_get0_param(ssl_);
  X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // An address is checked against the certificate's IP entries; a name
  // against its DNS entries, and sent as SNI.
  if (X509_VERIFY_PARAM_set1_ip_asc(check, host.c_str()) != 1) {
    if (SSL_set1_host(ssl_, host.c_str()) != 1 || SSL_set_tlsext_host_name(ssl_, host.c_str()) != 1) {
      ERR_clear_error();
      return {EMAIL_ERR_TLS, "the host name cannot be used for TLS"};
    }
  }

  return {};
}

std::string TlsStream::describePeer() const {
  X509* peer = SSL_get1_peer_certificate(ssl_);
  if (peer == nullptr) return {};
  std::string text = "; subject " + nameText(X509_get_subject_name(peer)) + "; issuer " +
                     nameText(X509_get_issuer_name(peer));
  X509_free(peer);
  return text;
}

IoStatus TlsStream::waitReadable(int32_t timeoutSeconds) {
  if (!usable_) return IoStatus::Failed;
  // Buffered bytes count only while they may still make a record; once the
  // engine has said they do not, the rest must come from the connection
  // (else a peer that stops mid-record would keep this from ever waiting).
  if (!starved_ && SSL_has_pending(ssl_) == 1) return IoStatus::Ok;
  return inner_->waitReadable(timeoutSeconds);
}

IoStatus TlsStream::receive(char* buffer, size_t capacity, size_t& received) {
  received = 0;
  if (!usable_) return IoStatus::Failed;
  ioFailure_ = IoStatus::Ok;
  // Post-handshake messages (a session ticket, a key update) may need an answer.
  ioTimeout_ = 1;
  starved_ = false;
  // A record holds at most 16 KB: the block is filled from every record
  // already buffered, as one receive from a socket would fill it.
  while (received < capacity) {
    size_t got = 0;
    const int rc = SSL_read_ex(ssl_, buffer + received, capacity - received, &got);
    if (rc == 1) {
      received += got;
      if (SSL_has_pending(ssl_) != 1) return IoStatus::Ok;
      continue;
    }
    const int error = SSL_get_error(ssl_, rc);
    // Nothing complete (any more): the caller waits and asks again.
    if (error == SSL_ERROR_WANT_READ) {
      starved_ = true;
      return IoStatus::Ok;
    }
    // The end or a failure comes again at the next call; first the data.
    if (received > 0) {
      ERR_clear_error();
      return IoStatus::Ok;
    }
    if (error == SSL_ERROR_ZERO_RETURN) return IoStatus::Closed;
    // A broken record or a forged byte: the stream cannot go on.
    ERR_clear_error();
    usable_ = false;
    return ioFailure_ != IoStatus::Ok ? ioFailure_ : IoStatus::Failed;
  }
  return IoStatus::Ok;
}

IoStatus TlsStream::send(std::string_view data, int32_t timeoutSeconds) {
  if (!usable_) return IoStatus::Failed;
  if (data.empty()) return IoStatus::Ok;
  ioFailure_ = IoStatus::Ok;
  ioTimeout_ = timeoutSeconds;
  size_t written = 0;
  gathering_ = true;
  const bool encrypted =
      SSL_write_ex(ssl_, data.data(), data.size(), &written) == 1 && written == data.size();
  gathering_ = false;
  if (encrypted && sendGathered()) return IoStatus::Ok;
  gathered_.clear();
  ERR_clear_error();
  usable_ = false;
  return ioFailure_ != IoStatus::Ok ? ioFailure_ : IoStatus::Failed;
}

bool TlsStream::close() {
  if (closed_) return true;
  closed_ = true;
  if (usable_) {
    // close_notify is sent; the peer's own is not waited for.
    ioTimeout_ = 1;
    SSL_shutdown(ssl_);
    ERR_clear_error();
  }
  usable_ = false;
  return inner_->close();
}

}  // namespace kvo
