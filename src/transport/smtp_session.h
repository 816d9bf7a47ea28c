#pragma once
// The SMTP client dialogue: greeting, EHLO (HELO as fallback), AUTH LOGIN,
// MAIL FROM, RCPT TO, DATA and QUIT, and the sending of composed messages.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/owned_string.h"
#include "transport/mail_command.h"
#include "transport/mail_session.h"

namespace kvo {

class ComposedMessage;
class PlannedText;

class SmtpSession : public MailSession {
 public:
  static constexpr uint16_t kDefaultPort = 25;

  SmtpSession() : MailSession(SessionProtocol::Smtp) { setPort(kDefaultPort); }

  // Opens the connection and reads the greeting.
  bool connect() override;
  // QUIT.
  bool disconnect() override;

  // Reads one SMTP reply (all its lines) into lastResponse.
  bool readSmtpReply();
  int replyCode() const;
  std::string_view replyText() const;

  // Kvo_EmailSmtpConnect: connect (open and greeting), then hello, then the
  // STARTTLS upgrade when the session asks for it.
  bool connectAndHello() { return connect() && helloAndUpgrade(); }
  bool helloAndUpgrade();
  // STARTTLS, then EHLO again over TLS. When the server does not offer it or
  // refuses it, QUIT (nothing else) and -24.
  bool upgrade();

  bool greeting();
  bool hello();
  bool login();
  // Absent or empty: the null reverse path "<>".
  bool mailFrom(std::optional<std::string_view> address);
  bool rcptTo(std::optional<std::string_view> address);
  // Absent text: the end mark alone.
  bool data(std::optional<std::string_view> text, bool reportProgress);
  // DATA with an already stuffed text that ends with the end mark, sent as
  // it is produced. When the text cannot be completed (its source fails or
  // runs out, the caller aborts, the connection fails) after any of it went
  // out, the connection is closed without the end mark, so that the server
  // never takes a truncated message for a whole one.
  bool data(OutgoingText& stuffed, bool reportProgress);
  bool quit();

  // Sends one command line (CR LF added when missing) and reads its reply,
  // whatever that reply says: the caller judges it from lastResponse.
  bool sendCommand(std::string_view command);

  // Writes message and sends it on this connected session: MAIL FROM, one
  // RCPT TO per envelope recipient, DATA, the text encoded and sent chunk by
  // chunk. outputText is emptied afterwards when clearOutput, whatever the
  // outcome.
  bool sendMessage(ComposedMessage& message, bool clearOutput, bool reportProgress);
  // The caller's send: progress goes to callback (with value) when one is
  // given, only for this call; outputText is emptied afterwards.
  bool sendMessage(ComposedMessage& message, SendProgressCallback callback, int32_t value);
  // The compose dialog's send: writes message, then connects, says hello,
  // logs in when asked, sends, and disconnects, all in one go.
  bool dialogSend(ComposedMessage& message, bool loginFirst, bool clearOutputAfterSuccess,
                  bool reportProgress);

  // Sends a ready message text as it is (line ends made CR LF, dots
  // stuffed) from envelopeFrom (absent: "<>") to each recipient once.
  // Progress goes to callback, when given, for this call only.
  bool sendText(std::optional<std::string_view> envelopeFrom, const std::vector<std::string_view>& recipients,
                std::string_view text, SendProgressCallback callback, int32_t value);

  bool setUserName(const char* userName);
  bool setPassword(const char* password);
  // Null makes a field absent.
  bool setCredentials(const char* userName, const char* password) {
    return setUserName(userName) && setPassword(password);
  }
  const OwnedString& userName() const { return userName_; }
  bool extendedHello() const { return extendedHello_; }
  // The last accepted EHLO reply, whose extensions the session goes by;
  // forgotten at each connect and at the TLS upgrade.
  const std::string& capabilities() const { return capabilities_; }

 private:
  // Sends command (with its argument) and reads its reply, which must carry
  // expectedCode; failCode otherwise.
  bool exchange(MailCommand command, std::string_view argument, int expectedCode,
                int32_t failCode = EMAIL_ERR_SERVER_REPLY);
  bool expect(int expectedCode, int32_t failCode = EMAIL_ERR_SERVER_REPLY);
  bool answerChallenge();
  // The login with a mechanism the caller chose.
  bool saslLogin(AuthMechanism chosen);
  // QUIT after a refused upgrade, and the refusal's code.
  bool refuseUpgrade();
  bool sendEnvelopeAndData(ComposedMessage& message, const PlannedText& text, bool reportProgress);

  bool extendedHello_ = false;
  std::string capabilities_;
  OwnedString userName_;
  OwnedString password_;
};

}  // namespace kvo
