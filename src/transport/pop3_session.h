#pragma once
// The POP3 client dialogue: USER and PASS, STAT, LIST, UIDL, RETR and TOP
// into parsed messages, DELE, RSET, NOOP and QUIT. One command, one reply.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/owned_string.h"
#include "kvo_email.h"
#include "transport/mail_command.h"
#include "transport/mail_session.h"
#include "transport/pop3_reply.h"

namespace kvo {

class ParsedMessage;

class Pop3Session : public MailSession {
 public:
  static constexpr uint16_t kDefaultPort = 110;
  // Bit 0 of the retrieval flags: headers only (TOP n 0) instead of RETR.
  static constexpr int32_t kHeadersOnly = 1;

  Pop3Session() : MailSession(SessionProtocol::Pop3) { setPort(kDefaultPort); }

  // Opens the connection and reads the greeting line (not examined); then
  // STLS when the session asks for it.
  bool connect() override;
  // STLS and the TLS handshake. When the server refuses, QUIT (nothing else) and -24.
  bool upgrade();
  // QUIT.
  bool disconnect() override;

  // Both refuse a value with CR or LF (-14): it would end the command line
  // and let the rest pass as a command of its own. The field is then absent.
  bool setUserName(const char* userName);
  bool setPassword(const char* password);
  bool login();
  // Kvo_EmailPop3Login: both credentials, then USER and PASS.
  bool login(const char* userName, const char* password) {
    return setUserName(userName) && setPassword(password) && login();
  }
  bool loggedIn() const { return loggedIn_; }

  // Every operation below needs a login (-5); message numbers start at 1 (-14).
  // STAT: either output may be null.
  bool status(uint32_t* count, uint32_t* size);
  bool messageSize(int64_t number, uint32_t& size);
  bool sizeList(std::vector<Pop3SizeEntry>& entries);
  bool messageId(int64_t number, std::string& id);
  bool idList(std::vector<Pop3NumberAndId>& entries);
  // RETR (or TOP n 0 with headersOnly): the message text without the status
  // line, the end mark and the dot-stuffing.
  bool retrieve(int64_t number, bool headersOnly, bool reportProgress, std::string& text);
  // Retrieves into a new parsed message; callback (with value) receives the
  // progress when given, only for this call. No last response is kept.
  bool getMessage(int64_t number, int32_t flags, ReceiveProgressCallback callback, int32_t value,
                  std::unique_ptr<ParsedMessage>& message);
  bool markForDelete(int64_t number);
  bool unmarkAll();
  bool noop();
  bool quit();

 private:
  bool requireLogin();
  // USER and PASS.
  bool userPassLogin();
  // The login with a mechanism the caller chose (CAPA first).
  bool chosenLogin(AuthMechanism mechanism);
  bool saslLogin(AuthMechanism mechanism);
  bool requireNumber(int64_t number);
  // Sends the command and reads its reply in the command's shape; a negative
  // reply fails with negativeCode.
  bool exchange(MailCommand command, std::string_view argument = {}, bool reportProgress = false,
                int32_t negativeCode = EMAIL_ERR_SERVER_REPLY);
  // The listing lines of the last multi-line reply, each without its CR LF,
  // up to the line ".", which must be there.
  template <class ReadLine>
  bool forEachListingLine(ReadLine&& readLine);

  // The message count of the last STAT on this connection: a listing longer
  // than it by more than new mail could explain is refused.
  std::optional<uint32_t> statCount_;
  bool loggedIn_ = false;
  OwnedString userName_;
  OwnedString password_;
};

}  // namespace kvo
