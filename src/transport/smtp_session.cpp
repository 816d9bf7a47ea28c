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
#include "transport/smtp_reply.h"

namespace kvo {

namespace {

constexpr int kReady = 220;
constexpr int kOk = 250;
constexpr int kClosing = 221;
constexpr int kChallenge = 334;
constexpr int kAuthenticated = 235;
constexpr int kStartData = 354;

// One line of base64: the codec breaks long output into lines, but an AUTH
// answer must stay on its command line.
std::string base64Line(std::string_view value) {
  std::string encoded = encodeBase64(value);
  encoded.erase(std::remove_if(encoded.begin(), encoded.end(), [](char c) { return c == '\r' || c == '\n'; }),
                encoded.end());
  return encoded;
}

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

bool SmtpSession::connect() { return open() && greeting(); }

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
  if (!send(commandText(MailCommand::SmtpEhlo, *name)) || !readSmtpReply()) return false;
  extendedHello_ = true;
  if (replyCode() == kOk) return true;

  const std::string helo = commandText(MailCommand::SmtpHelo, *name);
  // A server that hung up after refusing EHLO gets a new connection for HELO.
  if (!send(helo) && !(connect() && send(helo))) return false;
  if (!expect(kOk)) return false;
  extendedHello_ = false;
  return true;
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
  if (!send(commandText(MailCommand::SmtpAuthLogin)) || !readSmtpReply()) return false;
  for (int round = 0; round < 2; ++round) {
    if (replyCode() != kChallenge) return fail(*this, EMAIL_ERR_SERVER_REPLY);
    if (!answerChallenge()) return false;
  }
  return replyCode() == kAuthenticated ? true : fail(*this, EMAIL_ERR_LOGIN_FAILED);
}

bool SmtpSession::mailFrom(std::optional<std::string_view> address) {
  return exchange(MailCommand::SmtpMailFrom, address.value_or(std::string_view()), kOk);
}

bool SmtpSession::rcptTo(std::optional<std::string_view> address) {
  if (!address) return fail(*this, EMAIL_ERR_FAILED);
  return exchange(MailCommand::SmtpRcptTo, *address, kOk);
}

bool SmtpSession::data(std::optional<std::string_view> text, bool reportProgress) {
  if (!exchange(MailCommand::SmtpData, {}, kStartData)) return false;
  constexpr std::string_view kEndMarkAlone = ".\r\n";
  if (!text) return send(kEndMarkAlone, reportProgress) && expect(kOk);
  StuffedText stuffed(*text);
  try {
    if (!send(stuffed, reportProgress)) return false;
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

bool SmtpSession::sendEnvelopeAndData(ComposedMessage& message, bool reportProgress) {
  const int32_t count = message.envelopeRecipientCount();
  // Checked before MAIL FROM, so that no transaction is left open for nothing.
  if (count == 0) return fail(*this, EMAIL_ERR_NO_RECIPIENT);
  const std::string sender = message.envelopeSenderAddress();
  if (!isEnvelopeAddress(sender)) return fail(*this, EMAIL_ERR_INVALID_ADDRESS);
  for (int32_t i = 0; i < count; ++i) {
    const std::optional<std::string_view> address = message.envelopeRecipientAddress(i);
    if (address && !isEnvelopeAddress(*address)) return fail(*this, EMAIL_ERR_INVALID_ADDRESS);
  }
  if (!mailFrom(sender)) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (!rcptTo(message.envelopeRecipientAddress(i))) return false;
  }
  const char* text = message.outputTextPointer();
  return data(text != nullptr ? std::optional<std::string_view>(message.outputText) : std::nullopt,
              reportProgress);
}

bool SmtpSession::sendMessage(ComposedMessage& message, bool clearOutput, bool reportProgress) {
  bool sent = message.writeMessage(false) ? sendEnvelopeAndData(message, reportProgress)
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
  if (!message.writeMessage(false)) return fail(*this, message.lastError);
  if (!connect()) {
    message.clearOutput();
    return false;
  }
  if (!hello() || (loginFirst && !login()) || !sendEnvelopeAndData(message, reportProgress)) {
    // The QUIT that follows may fail too; the caller is told the first reason.
    const int32_t reason = lastError;
    disconnect();
    lastError = reason;
    message.clearOutput();
    return false;
  }
  if (clearOutputAfterSuccess) message.clearOutput();
  disconnect();
  return true;
}

bool SmtpSession::setUserName(const char* userName) { return storeText(userName_, userName); }

bool SmtpSession::setPassword(const char* password) { return storeText(password_, password); }

}  // namespace kvo
