#include "transport/smtp_session.h"

#include <algorithm>
#include <new>
#include <string>

#include "compose/composed_message.h"
#include "core/ascii.h"
#include "core/base64.h"
#include "core/last_error.h"
#include "platform/host_name.h"
#include "transport/dot_stuffing.h"
#include "transport/ready_message_text.h"
#include "transport/sasl_mechanism.h"
#include "transport/smtp_reply.h"

namespace kvo {

namespace {

constexpr int kReady = 220;
constexpr int kOk = 250;
constexpr int kClosing = 221;
constexpr int kChallenge = 334;
constexpr int kAuthenticated = 235;
constexpr int kStartData = 354;
constexpr int kMechanismUnknown = 504;
// RFC 4954: an AUTH command line, CR LF included, stays within 512 octets.
constexpr size_t kAuthLineLimit = 512;

// An envelope address goes between the angle brackets of MAIL FROM or RCPT
// TO; with a bracket, a space or a control byte in it the rest of the line
// would reach the server as ESMTP parameters (NOTIFY=, ORCPT=, ...).
bool isEnvelopeAddress(std::string_view address) {
  return std::none_of(address.begin(), address.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '<' || c == '>' || c == ' ' || byte < 0x20 || byte == 0x7f;
  });
}

}  // namespace

bool SmtpSession::connect() {
  capabilities_.clear();
  return open() && greeting();
}

bool SmtpSession::disconnect() { return quit(); }

// Every SMTP command but a raw one has this shape (mail_command.h).
bool SmtpSession::readSmtpReply() { return readReply(ReplyShape::SmtpReply); }

int SmtpSession::replyCode() const { return smtpReplyCode(lastResponse()); }

std::string_view SmtpSession::replyText() const { return smtpReplyText(lastResponse()); }

bool SmtpSession::expect(int expectedCode, int32_t failCode) {
  if (!readSmtpReply()) return false;
  return replyCode() == expectedCode ? true : fail(*this, failCode);
}

bool SmtpSession::exchange(MailCommand command, std::string_view argument, int expectedCode,
                           int32_t failCode) {
  return send(commandText(command, argument)) && expect(expectedCode, failCode);
}

bool SmtpSession::greeting() {
  if (!readSmtpReply()) return false;
  if (replyCode() == kReady) return true;
  disconnect();
  return fail(*this, EMAIL_ERR_SERVER_REPLY);
}

bool SmtpSession::hello() {
  const auto name = platform::officialHostName();
  if (!name) return fail(*this, EMAIL_ERR_SOCKET);
  capabilities_.clear();
  if (!send(commandText(MailCommand::SmtpEhlo, *name)) || !readSmtpReply()) return false;
  extendedHello_ = true;
  if (replyCode() == kOk) {
    capabilities_ = lastResponse()->substr(0, lastReplyEnd());
    return true;
  }

  const std::string helo = commandText(MailCommand::SmtpHelo, *name);
  // A server that hung up after refusing EHLO gets a new connection for HELO.
  if (!send(helo) && !(connect() && send(helo))) return false;
  if (!expect(kOk)) return false;
  extendedHello_ = false;
  return true;
}

bool SmtpSession::helloAndUpgrade() {
  if (!hello()) return false;
  return security() == Security::StartTls ? upgrade() : true;
}

bool SmtpSession::refuseUpgrade() {
  OwnedString refusal = lastResponse();
  quit();
  close();
  restoreLastResponse(std::move(refusal));
  return fail(*this, EMAIL_ERR_TLS_UNAVAILABLE);
}

bool SmtpSession::upgrade() {
  if (!extendedHello_ || !ehloParameters(capabilities_, "STARTTLS")) return refuseUpgrade();
  if (!send(commandText(MailCommand::SmtpStartTls)) || !readSmtpReply()) return false;
  if (replyCode() != kReady) return refuseUpgrade();
  // What was learnt in the clear counts for nothing over TLS.
  capabilities_.clear();
  extendedHello_ = false;
  if (!startTls()) return false;
  return hello();
}

bool SmtpSession::answerChallenge() {
  std::string_view encoded = replyText();
  const std::string challenge = decodeBase64(trimmedSpaces(encoded));
  const OwnedString& value = equalsIgnoringCase(challenge, "Username:") ? userName_ : password_;
  const std::string answer = value && !value->empty() ? base64Line(*value) : std::string();
  return send(commandText(MailCommand::SmtpAuthAnswer, answer)) && readSmtpReply();
}

bool SmtpSession::login() {
  if (!extendedHello_) return fail(*this, EMAIL_ERR_FAILED);
  if (authMechanism()) {
    const std::optional<std::string_view> offered = ehloParameters(capabilities_, "AUTH");
    AuthMechanism chosen = *authMechanism();
    if (chosen == AuthMechanism::Auto) {
      // A password in the clear only where it crosses no network.
      if (!offered || (!encrypted() && !hostIsLoopback())) return fail(*this, EMAIL_ERR_AUTH_UNAVAILABLE);
      if (offersMechanism(*offered, "PLAIN")) {
        chosen = AuthMechanism::Plain;
      } else if (offersMechanism(*offered, "LOGIN")) {
        chosen = AuthMechanism::Login;
      } else {
        return fail(*this, EMAIL_ERR_AUTH_UNAVAILABLE);
      }
    } else if (!offered || !offersMechanism(*offered, saslName(chosen))) {
      return fail(*this, EMAIL_ERR_AUTH_UNAVAILABLE);
    }
    return saslLogin(chosen);
  }
  if (!send(commandText(MailCommand::SmtpAuthLogin)) || !readSmtpReply()) return false;
  for (int round = 0; round < 2; ++round) {
    if (replyCode() != kChallenge) return fail(*this, EMAIL_ERR_SERVER_REPLY);
    if (!answerChallenge()) return false;
  }
  return replyCode() == kAuthenticated ? true : fail(*this, EMAIL_ERR_LOGIN_FAILED);
}

bool SmtpSession::saslLogin(AuthMechanism chosen) {
  const std::string_view user = userName_ ? std::string_view(*userName_) : std::string_view();
  const std::string_view secret = password_ ? std::string_view(*password_) : std::string_view();
  const SaslClient client(chosen, user, secret, host() ? std::string_view(*host()) : std::string_view(),
                          port());
  std::string initial = base64Line(client.initialResponse());
  std::string line(saslName(chosen));
  // The initial response rides on the AUTH line while that line stays within
  // the limit; otherwise it answers the server's first, empty challenge.
  bool initialSent = line.size() + 1 + initial.size() + 2 + 5 <= kAuthLineLimit;
  if (initialSent) line.append(" ").append(initial.empty() ? "=" : initial);
  if (!send(commandText(MailCommand::SmtpAuth, line)) || !readSmtpReply()) return false;
  // A mechanism ends within a few rounds; a server that goes on is broken.
  for (int round = 0; round < 4 && replyCode() == kChallenge; ++round) {
    std::string answer;
    if (!initialSent) {
      answer.swap(initial);
      initialSent = true;
    } else {
      std::string_view encoded = replyText();
      answer = base64Line(client.respond(decodeBase64(trimmedSpaces(encoded))));
    }
    if (!send(commandText(MailCommand::SmtpAuthAnswer, answer)) || !readSmtpReply()) return false;
  }
  const int code = replyCode();
  if (code == kAuthenticated) return true;
  if (code == kChallenge) return fail(*this, EMAIL_ERR_SERVER_REPLY);
  return fail(*this, code == kMechanismUnknown ? EMAIL_ERR_AUTH_UNAVAILABLE : EMAIL_ERR_LOGIN_FAILED);
}

bool SmtpSession::mailFrom(std::optional<std::string_view> address) {
  return exchange(MailCommand::SmtpMailFrom, address.value_or(std::string_view()), kOk);
}

bool SmtpSession::rcptTo(std::optional<std::string_view> address) {
  if (!address) return fail(*this, EMAIL_ERR_FAILED);
  return exchange(MailCommand::SmtpRcptTo, *address, kOk);
}

bool SmtpSession::data(std::optional<std::string_view> text, bool reportProgress) {
  if (!text) {
    if (!exchange(MailCommand::SmtpData, {}, kStartData)) return false;
    return send(std::string_view(".\r\n"), reportProgress) && expect(kOk);
  }
  StuffedText stuffed(*text);
  return data(stuffed, reportProgress);
}

bool SmtpSession::data(OutgoingText& stuffed, bool reportProgress) {
  if (!exchange(MailCommand::SmtpData, {}, kStartData)) return false;
  try {
    // Whatever stops the text (its source, the caller's abort, the
    // connection), the server must not see an end mark after it.
    if (!send(stuffed, reportProgress)) return connected() ? drop(lastError) : false;
  } catch (const std::bad_alloc&) {
    // The data phase cannot be called off: an end mark now would have the
    // server take what went so far as the whole message. Only hanging up
    // makes it drop the transaction.
    return drop(EMAIL_ERR_NO_MEMORY);
  }
  return expect(kOk);
}

bool SmtpSession::quit() {
  if (!send(commandText(MailCommand::SmtpQuit)) || !readSmtpReply()) return false;
  return replyCode() == kClosing ? close() : fail(*this, EMAIL_ERR_SERVER_REPLY);
}

bool SmtpSession::sendCommand(std::string_view command) {
  const bool ended = command.size() >= 2 && command.substr(command.size() - 2) == "\r\n";
  const bool sent = ended ? send(command) : send(std::string(command) + "\r\n");
  return sent && readReply(replyShapeOf(MailCommand::SmtpRaw));
}

bool SmtpSession::sendEnvelopeAndData(ComposedMessage& message, const PlannedText& text,
                                      bool reportProgress) {
  const int32_t count = message.envelopeRecipientCount();
  // Checked before MAIL FROM, so that no transaction is left open for nothing.
  if (count == 0) return fail(*this, EMAIL_ERR_NO_RECIPIENT);
  const std::string sender = message.envelopeSenderAddress();
  if (!isEnvelopeAddress(sender)) return fail(*this, EMAIL_ERR_INVALID_ADDRESS);
  for (int32_t i = 0; i < count; ++i) {
    const std::optional<std::string_view> address = message.envelopeRecipientAddress(i);
    if (address && !isEnvelopeAddress(*address)) return fail(*this, EMAIL_ERR_INVALID_ADDRESS);
  }
  // A server that announces its size limit would refuse a larger message
  // only after the upload; it is refused here before anything is sent.
  if (const auto limit = ehloParameters(capabilities_, "SIZE"); limit && extendedHello_) {
    uint64_t most = 0;
    bool digits = !limit->empty();
    for (char c : *limit) {
      if (c < '0' || c > '9' || most > (uint64_t{1} << 60)) {
        digits = false;
        break;
      }
      most = most * 10 + static_cast<uint64_t>(c - '0');
    }
    if (digits && most > 0 && text.size() > most) return fail(*this, EMAIL_ERR_SERVER_REPLY);
  }
  if (!mailFrom(sender)) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (!rcptTo(message.envelopeRecipientAddress(i))) return false;
  }
  StuffedPlan stuffed(text);
  return data(stuffed, reportProgress);
}

bool SmtpSession::sendMessage(ComposedMessage& message, bool clearOutput, bool reportProgress) {
  message.clearOutput();
  PlannedText text;
  bool sent = message.planMessage(false, text) ? sendEnvelopeAndData(message, text, reportProgress)
                                               : fail(*this, message.lastError);
  if (clearOutput) message.clearOutput();
  return sent;
}

bool SmtpSession::sendMessage(ComposedMessage& message, SendProgressCallback callback, int32_t value) {
  // Removed again however the send ends, an exception included.
  struct Installed {
    SmtpSession& session;
    ~Installed() { session.setSendProgress(nullptr, 0); }
  } installed{*this};
  if (callback != nullptr) setSendProgress(callback, value);
  return sendMessage(message, true, callback != nullptr);
}

bool SmtpSession::dialogSend(ComposedMessage& message, bool loginFirst, bool clearOutputAfterSuccess,
                             bool reportProgress) {
  message.clearOutput();
  PlannedText text;
  if (!message.planMessage(false, text)) return fail(*this, message.lastError);
  if (!connect()) {
    message.clearOutput();
    return false;
  }
  if (!helloAndUpgrade() || (loginFirst && !login()) || !sendEnvelopeAndData(message, text, reportProgress)) {
    // The QUIT that follows may fail too; the caller is told the first reason.
    const int32_t reason = lastError;
    disconnect();
    lastError = reason;
    message.clearOutput();
    return false;
  }
  // A caller that keeps the output gets the very text that was sent.
  if (!clearOutputAfterSuccess) message.outputText = text.joined();
  disconnect();
  return true;
}

bool SmtpSession::sendText(std::optional<std::string_view> envelopeFrom,
                           const std::vector<std::string_view>& recipients, std::string_view text,
                           SendProgressCallback callback, int32_t value) {
  struct Installed {
    SmtpSession& session;
    ~Installed() { session.setSendProgress(nullptr, 0); }
  } installed{*this};
  if (callback != nullptr) setSendProgress(callback, value);

  // Everything is checked before MAIL FROM, so no transaction is opened for a send that cannot go.
  if (recipients.empty()) return fail(*this, EMAIL_ERR_NO_RECIPIENT);
  if (envelopeFrom && !isEnvelopeAddress(*envelopeFrom)) return fail(*this, EMAIL_ERR_INVALID_ADDRESS);
  std::vector<std::string_view> unique;
  unique.reserve(recipients.size());
  for (const std::string_view recipient : recipients) {
    if (recipient.empty() || !isEnvelopeAddress(recipient)) return fail(*this, EMAIL_ERR_INVALID_ADDRESS);
    // A second RCPT TO for one mailbox would deliver it twice.
    if (std::find(unique.begin(), unique.end(), recipient) == unique.end()) unique.push_back(recipient);
  }

  if (!mailFrom(envelopeFrom)) return false;
  for (const std::string_view recipient : unique) {
    if (!rcptTo(recipient)) return false;
  }
  if (!exchange(MailCommand::SmtpData, {}, kStartData)) return false;
  ReadyMessageText ready(text);
  return send(ready, callback != nullptr) && expect(kOk);
}

bool SmtpSession::setUserName(const char* userName) { return storeText(userName_, userName); }

bool SmtpSession::setPassword(const char* password) { return storeText(password_, password); }

}  // namespace kvo
