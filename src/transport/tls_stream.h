#pragma once
// TLS over any byte stream. The session holds it as it holds the plain TCP
// stream; only this file and its source know OpenSSL. The engine reads and
// writes through a small I/O method on the inner stream, without a buffer of
// its own in between: reads never block (the engine asks again after the
// inner stream's bounded wait) and writes use the inner stream's bounded
// send, so time-outs, progress and aborts behave over TLS as over TCP.
// Windows builds have no OpenSSL: there start() hands back a Schannel stream
// (win32/tls_stream.cpp) with the same checks, codes and words, and the
// members below go unused.
#include <cstdint>
#include <memory>
#include <string>

#include "transport/byte_stream.h"

struct ssl_st;
struct ssl_ctx_st;
struct bio_st;
struct bio_method_st;

namespace kvo {

struct TlsSettings {
  // Either replaces the system's trust store; empty: not given.
  std::string caFile;
  std::string caDirectory;
  // Verification off, only on the caller's explicit request.
  bool insecure = false;
};

// How a handshake ended, with the session's result code and words for it.
struct TlsOutcome {
  int32_t code = 1;  // EMAIL_SUCCESS, EMAIL_ERR_TLS, EMAIL_ERR_CERTIFICATE, EMAIL_ERR_TIMEOUT, ...
  std::string text;  // empty on success
};

class TlsStream final : public ByteStream {
 public:
  ~TlsStream() override;
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // Runs a client handshake over stream for host (a name, checked and sent
  // as SNI, or an IP address, checked against the certificate's addresses),
  // each wait bounded by timeoutSeconds. On success stream holds the TLS
  // stream (which owns the old one); on failure stream is left as it was.
  static TlsOutcome start(std::unique_ptr<ByteStream>& stream, const TlsSettings& settings,
                          const std::string& host, int32_t timeoutSeconds);

  IoStatus waitReadable(int32_t timeoutSeconds) override;
  IoStatus receive(char* buffer, size_t capacity, size_t& received) override;
  IoStatus send(std::string_view data, int32_t timeoutSeconds) override;
  // Sends close_notify (without waiting for the peer's), then closes the inner stream.
  bool close() override;
  std::string securityInfo() const override { return info_; }

 private:
  explicit TlsStream(std::unique_ptr<ByteStream> inner);
  TlsOutcome handshake(const TlsSettings& settings, const std::string& host, int32_t timeoutSeconds);
  // The engine, its trust store and the checks of host, before the first byte.
  TlsOutcome prepare(const TlsSettings& settings, const std::string& host);
  // Why the handshake stopped with the engine's error.
  TlsOutcome handshakeFailure(int error);
  std::string describePeer() const;
  // The engine's I/O on the inner stream.
  static int writeToInner(bio_st* bio, const char* data, size_t size, size_t* written);
  static int readFromInner(bio_st* bio, char* data, size_t size, size_t* read);
  static long controlInner(bio_st* bio, int command, long number, void* pointer);
  // Sends what the engine's writes gathered; false (with ioFailure_) when the inner stream failed.
  bool sendGathered();

  std::unique_ptr<ByteStream> inner_;
  ssl_ctx_st* context_ = nullptr;
  ssl_st* ssl_ = nullptr;
  bio_method_st* method_ = nullptr;
  int32_t ioTimeout_ = 0;              // for the inner sends of the call under way
  IoStatus ioFailure_ = IoStatus::Ok;  // why the inner stream failed the engine
  bool innerEnded_ = false;            // the inner stream reached its end
  bool gathering_ = false;             // records of a send are gathered, not sent one by one
  std::string gathered_;
  bool starved_ = false;  // what the engine holds makes no record yet
  bool usable_ = false;   // handshake done and no fatal error since
  bool closed_ = false;
  std::string info_;
};

}  // namespace kvo
