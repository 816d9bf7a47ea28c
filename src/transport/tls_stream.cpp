#include "transport/tls_stream.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string_view>

#include "kvo_email.h"

namespace kvo {

namespace {

// Received bytes move into the engine in blocks of this size.
constexpr size_t kPullBlock = 32768;

int32_t codeOf(IoStatus status) {
  switch (status) {
    case IoStatus::Ok:
      return EMAIL_SUCCESS;
    case IoStatus::HostNotFound:
      return EMAIL_ERR_HOST_NOT_FOUND;
    case IoStatus::TimedOut:
      return EMAIL_ERR_TIMEOUT;
    case IoStatus::Closed:
      return EMAIL_ERR_CONNECTION_CLOSED;
    case IoStatus::Failed:
      break;
  }
  return EMAIL_ERR_SOCKET;
}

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
  std::string text(data != nullptr && size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string());
  BIO_free(out);
  return text;
}

}  // namespace

TlsStream::TlsStream(std::unique_ptr<ByteStream> inner) : inner_(std::move(inner)) {}

TlsStream::~TlsStream() {
  if (ssl_ != nullptr) SSL_free(ssl_);
  if (context_ != nullptr) SSL_CTX_free(context_);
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

TlsOutcome TlsStream::handshake(const TlsSettings& settings, const std::string& host, int32_t timeoutSeconds) {
  ERR_clear_error();
  context_ = SSL_CTX_new(TLS_client_method());
  if (context_ == nullptr) return {EMAIL_ERR_NO_MEMORY, "out of memory"};
  SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
  // A peer that closes after its last reply without close_notify reads as
  // the end of the stream; the replies carry their own ends, so a cut reply
  // is still seen as one.
  SSL_CTX_set_options(context_, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_mode(context_, SSL_MODE_RELEASE_BUFFERS);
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
  input_ = BIO_new(BIO_s_mem());
  output_ = BIO_new(BIO_s_mem());
  if (ssl_ == nullptr || input_ == nullptr || output_ == nullptr) {
    BIO_free(input_);
    BIO_free(output_);
    input_ = output_ = nullptr;
    return {EMAIL_ERR_NO_MEMORY, "out of memory"};
  }
  // An empty input buffer means "wait for more", never the end.
  BIO_set_mem_eof_return(input_, -1);
  SSL_set_bio(ssl_, input_, output_);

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

  for (;;) {
    const int rc = SSL_connect(ssl_);
    const IoStatus flushed = flush(timeoutSeconds);
    if (rc == 1) break;
    const int error = SSL_get_error(ssl_, rc);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      if (flushed != IoStatus::Ok) return {codeOf(flushed), "the connection failed during the TLS handshake"};
      size_t pulled = 0;
      IoStatus status = IoStatus::Ok;
      while (status == IoStatus::Ok && pulled == 0) {
        status = inner_->waitReadable(timeoutSeconds);
        if (status == IoStatus::Ok) status = pull(pulled);
      }
      if (status == IoStatus::TimedOut) return {EMAIL_ERR_TIMEOUT, "the TLS handshake timed out"};
      if (status == IoStatus::Closed)
        return {EMAIL_ERR_TLS, "TLS handshake failed: the server closed the connection"};
      if (status != IoStatus::Ok) return {codeOf(status), "the connection failed during the TLS handshake"};
      continue;
    }
    const long verified = SSL_get_verify_result(ssl_);
    if (verified != X509_V_OK) {
      ERR_clear_error();
      return {EMAIL_ERR_CERTIFICATE,
              std::string("certificate verify failed: ") + X509_verify_cert_error_string(verified)};
    }
    return {EMAIL_ERR_TLS, "TLS handshake failed: " + engineError()};
  }
  usable_ = true;
  info_ = std::string(SSL_get_version(ssl_)) + " " + SSL_get_cipher_name(ssl_) + describePeer();
  return {};
}

std::string TlsStream::describePeer() const {
  X509* peer = SSL_get1_peer_certificate(ssl_);
  if (peer == nullptr) return {};
  std::string text =
      "; subject " + nameText(X509_get_subject_name(peer)) + "; issuer " + nameText(X509_get_issuer_name(peer));
  X509_free(peer);
  return text;
}

IoStatus TlsStream::flush(int32_t timeoutSeconds) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(output_, &data);
  if (size <= 0) return IoStatus::Ok;
  const IoStatus status = inner_->send(std::string_view(data, static_cast<size_t>(size)), timeoutSeconds);
  (void)BIO_reset(output_);
  return status;
}

IoStatus TlsStream::pull(size_t& pulled) {
  pulled = 0;
  char block[kPullBlock];
  const IoStatus status = inner_->receive(block, sizeof block, pulled);
  if (status != IoStatus::Ok || pulled == 0) return status;
  if (BIO_write(input_, block, static_cast<int>(pulled)) != static_cast<int>(pulled)) return IoStatus::Failed;
  return IoStatus::Ok;
}

IoStatus TlsStream::waitReadable(int32_t timeoutSeconds) {
  if (!usable_) return IoStatus::Failed;
  if (SSL_has_pending(ssl_) == 1 || BIO_ctrl_pending(input_) > 0) return IoStatus::Ok;
  return inner_->waitReadable(timeoutSeconds);
}

IoStatus TlsStream::receive(char* buffer, size_t capacity, size_t& received) {
  received = 0;
  if (!usable_) return IoStatus::Failed;
  for (;;) {
    const int rc = SSL_read_ex(ssl_, buffer, capacity, &received);
    if (rc == 1) return IoStatus::Ok;
    received = 0;
    const int error = SSL_get_error(ssl_, rc);
    if (error == SSL_ERROR_ZERO_RETURN) return IoStatus::Closed;
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      // A broken record or a forged byte: the stream cannot go on.
      ERR_clear_error();
      usable_ = false;
      return IoStatus::Failed;
    }
    // Post-handshake messages (a session ticket, a key update) may need an answer.
    if (flush(0) != IoStatus::Ok) {
      usable_ = false;
      return IoStatus::Failed;
    }
    size_t pulled = 0;
    const IoStatus status = pull(pulled);
    if (status == IoStatus::Closed) {
      // The end as the engine sees it: with close_notify or without.
      BIO_set_mem_eof_return(input_, 0);
      continue;
    }
    if (status != IoStatus::Ok || pulled == 0) return status;
  }
}

IoStatus TlsStream::send(std::string_view data, int32_t timeoutSeconds) {
  if (!usable_) return IoStatus::Failed;
  while (!data.empty()) {
    size_t written = 0;
    const int rc = SSL_write_ex(ssl_, data.data(), data.size(), &written);
    if (rc != 1) {
      ERR_clear_error();
      usable_ = false;
      return IoStatus::Failed;
    }
    data.remove_prefix(written);
    const IoStatus status = flush(timeoutSeconds);
    if (status != IoStatus::Ok) return status;
  }
  return IoStatus::Ok;
}

bool TlsStream::close() {
  if (closed_) return true;
  closed_ = true;
  if (usable_) {
    // close_notify is sent; the peer's own is not waited for.
    SSL_shutdown(ssl_);
    flush(1);
    ERR_clear_error();
  }
  usable_ = false;
  return inner_->close();
}

}  // namespace kvo
