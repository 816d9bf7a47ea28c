#pragma once
// The engine under both mail protocols: one connection to one server, its
// time-out, the caller's progress callbacks, the last reply and the last
// error. The protocols supply their commands and the shape of each reply;
// they never touch the connection or assemble replies themselves.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/owned_string.h"
#include "kvo_email.h"
#include "transport/byte_stream.h"
#include "transport/outgoing_text.h"
#include "transport/reply_shape.h"
#include "transport/sasl_mechanism.h"
#include "transport/session_trace.h"
#include "transport/tls_stream.h"

namespace kvo {

// The values of the public SECURITY_* constants.
enum class Security : int32_t { None = 0, StartTls = 1, Implicit = 2 };

// Which protocol a session speaks. The caller's handle is an untyped pointer,
// so the exported functions read this tag before they treat a session as
// either protocol's.
enum class SessionProtocol : uint8_t { Unspecified, Smtp, Pop3 };

class MailSession {
 public:
  // Texts are sent, and replies received, in blocks of this size.
  static constexpr size_t kBlockSize = 32768;
  // A message text, for which room was made, is received in blocks up to
  // this size: fewer calls, and each block is scanned while it is in cache.
  static constexpr size_t kLargeBlock = size_t{256} << 10;
  static constexpr int32_t kDefaultTimeoutSeconds = 30;

  MailSession() = default;
  explicit MailSession(SessionProtocol protocol) : protocol_(protocol) {}
  virtual ~MailSession();
  MailSession(const MailSession&) = delete;
  MailSession& operator=(const MailSession&) = delete;

  // Open the connection; the protocols add their greeting.
  virtual bool connect() { return open(); }
  // Close the connection; the protocols send their QUIT first.
  virtual bool disconnect() { return close(); }

  // Null leaves the host absent.
  bool setHost(const char* host);
  void setPort(uint16_t port) { port_ = port; }
  // A negative value is ignored; 0 makes every wait for a reply look once.
  void setTimeout(int32_t seconds);
  // Each returns the callback it replaces.
  SendProgressCallback setSendProgress(SendProgressCallback callback, int32_t value);
  ReceiveProgressCallback setReceiveProgress(ReceiveProgressCallback callback, int32_t value);

  // Opens the TCP connection; with Security::Implicit the TLS handshake follows.
  bool open();
  bool close();

  void setSecurity(Security security) { security_ = security; }
  Security security() const { return security_; }
  void setTlsSettings(TlsSettings settings) { tlsSettings_ = std::move(settings); }
  // No value: the protocol's own default login (AUTH LOGIN, USER/PASS).
  void setAuthMechanism(std::optional<AuthMechanism> mechanism) { authMechanism_ = mechanism; }
  const std::optional<AuthMechanism>& authMechanism() const { return authMechanism_; }
  // Runs the TLS handshake on the open connection. Whatever the server sent
  // in the clear and the session has not yet read is dropped first, so that
  // nothing sent before the handshake passes as protected. On failure the
  // connection is closed without another word.
  bool startTls();
  bool encrypted() const { return encrypted_; }
  const std::string& tlsInfo() const { return tlsInfo_; }
  // Words for the last failure of connecting or of TLS, or empty.
  const std::string& failureText() const { return failureText_; }
  // The host is this machine (127.0.0.0/8, ::1, localhost), where a password
  // in the clear crosses no network.
  bool hostIsLoopback() const;
  // Sends text after discarding any input still pending, so that stale data
  // is never read as the next reply. With reportProgress the send progress
  // callback is called before each block and once after the last.
  bool send(OutgoingText& text, bool reportProgress = false);
  bool send(std::string_view text, bool reportProgress = false);
  // Reads one reply of the given shape into lastResponse (everything
  // received, which may go on past the reply's end). With reportProgress the
  // receive progress callback is called before each wait and once at the end.
  // Each line must arrive whole within the time-out, except lines of message
  // text, for which each wait has the time-out; a listing has at most
  // mostEntries lines.
  //
  // A reply that does not come in time, breaks its bounds or the protocol, or
  // is cut off leaves the conversation out of step: the connection is
  // closed, and every later command fails with EMAIL_ERR_CONNECTION_CLOSED
  // until the next open. A late reply is never taken for the next command's.
  bool readReply(ReplyShape shape, bool reportProgress = false,
                 size_t mostEntries = ReplyBounds::kMostListingEntries);

  SessionProtocol protocol() const { return protocol_; }
  const OwnedString& host() const { return host_; }
  uint16_t port() const { return port_; }
  int32_t timeoutSeconds() const { return timeoutSeconds_; }
  bool connected() const { return connected_; }
  const OwnedString& lastResponse() const { return lastResponse_; }
  // Hands the last response over (a retrieved message), leaving none.
  OwnedString takeLastResponse();
  // Where the reply that the last read looked for ends within lastResponse.
  size_t lastReplyEnd() const { return lastReplyEnd_; }

  // The caller's handle of this session, as the callbacks receive it.
  SessionHandle handle() { return reinterpret_cast<SessionHandle>(this); }

  // Puts an already open stream in place of a TCP connection: a session that
  // speaks through another transport, or a test that scripts the server.
  void attachStream(std::unique_ptr<ByteStream> stream);

  // The caller's view of the exchange (Kvo_EmailSetTraceCallback).
  SessionTrace& trace() { return trace_; }

  int32_t lastError = EMAIL_SUCCESS;

 protected:
  // Puts back a reply that a later command (a QUIT after a refusal) replaced,
  // so that the caller sees the reply that explains the failure.
  void restoreLastResponse(OwnedString reply) { lastResponse_ = std::move(reply); }
  // Replaces field by a copy of text (null: absent); -1 when memory runs out,
  // and the field is then absent.
  bool storeText(OwnedString& field, const char* text);
  // Closes a connection that can no longer be trusted, then fails with code:
  // later commands get EMAIL_ERR_CONNECTION_CLOSED until the next open.
  bool drop(int32_t code);

 private:
  void discardPendingInput();
  bool failRead(int32_t code);
  bool sendChunks(OutgoingText& text, bool reportProgress);
  // Fails a command on a session without a connection: -6 after a drop.
  bool failUnconnected();

  SessionProtocol protocol_ = SessionProtocol::Unspecified;
  OwnedString host_;
  uint16_t port_ = 0;
  std::unique_ptr<ByteStream> stream_;
  bool connected_ = false;
  bool dropped_ = false;
  int32_t timeoutSeconds_ = kDefaultTimeoutSeconds;
  SendProgressCallback sendProgress_ = nullptr;
  ReceiveProgressCallback receiveProgress_ = nullptr;
  int32_t sendProgressData_ = 0;
  int32_t receiveProgressData_ = 0;
  OwnedString lastResponse_;
  size_t lastReplyEnd_ = 0;
  SessionTrace trace_;
  Security security_ = Security::None;
  TlsSettings tlsSettings_;
  std::optional<AuthMechanism> authMechanism_;
  bool encrypted_ = false;
  std::string tlsInfo_;
  std::string failureText_;
};

// The session behind a caller's handle (which the caller has checked for null).
inline MailSession& sessionOf(SessionHandle handle) { return *reinterpret_cast<MailSession*>(handle); }

}  // namespace kvo
