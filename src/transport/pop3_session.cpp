#include "transport/pop3_session.h"

#include <cstring>

#include "core/last_error.h"
#include "parse/parsed_message.h"
#include "parse/received_text.h"
#include "transport/dot_unstuffing.h"

namespace kvo {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool hasLineBreak(const char* text) { return text != nullptr && std::strpbrk(text, "\r\n") != nullptr; }

// The status line of a reply, without its CR LF.
std::string_view statusLineOf(std::string_view reply) { return reply.substr(0, reply.find(kLineEnd)); }

}  // namespace

bool Pop3Session::connect() {
  statCount_.reset();
  return open() && readReply(replyShapeOf(MailCommand::Pop3Greeting));
}

bool Pop3Session::disconnect() { return quit(); }

bool Pop3Session::setUserName(const char* userName) {
  userName_.reset();
  if (hasLineBreak(userName)) return fail(*this, EMAIL_ERR_INVALID_PARAMETER);
  return storeText(userName_, userName);
}

bool Pop3Session::setPassword(const char* password) {
  password_.reset();
  if (hasLineBreak(password)) return fail(*this, EMAIL_ERR_INVALID_PARAMETER);
  return storeText(password_, password);
}

bool Pop3Session::requireLogin() { return loggedIn_ ? true : fail(*this, EMAIL_ERR_FAILED); }

bool Pop3Session::requireNumber(int64_t number) {
  return number >= 1 ? true : fail(*this, EMAIL_ERR_INVALID_PARAMETER);
}

bool Pop3Session::exchange(MailCommand command, std::string_view argument, bool reportProgress,
                           int32_t negativeCode) {
  const size_t mostEntries = statCount_ ? size_t{*statCount_} + ReplyBounds::kListingEntriesBeyondCount
                                        : ReplyBounds::kMostListingEntries;
  if (!send(commandText(command, argument)) || !readReply(replyShapeOf(command), reportProgress, mostEntries))
    return false;
  return isPositivePop3Reply(*lastResponse()) ? true : fail(*this, negativeCode);
}

bool Pop3Session::login() {
  if (loggedIn_ || !userName_ || !password_) return fail(*this, EMAIL_ERR_FAILED);
  if (!exchange(MailCommand::Pop3User, *userName_)) return false;
  if (!exchange(MailCommand::Pop3Pass, *password_, false, EMAIL_ERR_LOGIN_FAILED)) return false;
  loggedIn_ = true;
  return true;
}

bool Pop3Session::status(uint32_t* count, uint32_t* size) {
  if (!requireLogin() || !exchange(MailCommand::Pop3Stat)) return false;
  const auto numbers = readPop3Numbers(pop3StatusArguments(*lastResponse()));
  if (!numbers) return fail(*this, EMAIL_ERR_FAILED);
  statCount_ = numbers->first;
  if (count != nullptr) *count = numbers->first;
  if (size != nullptr) *size = numbers->second;
  return true;
}

bool Pop3Session::messageSize(int64_t number, uint32_t& size) {
  if (!requireLogin() || !requireNumber(number)) return false;
  if (!exchange(MailCommand::Pop3ListOne, std::to_string(number))) return false;
  const auto numbers = readPop3Numbers(pop3StatusArguments(*lastResponse()));
  if (!numbers) return fail(*this, EMAIL_ERR_FAILED);
  size = numbers->second;
  return true;
}

bool Pop3Session::messageId(int64_t number, std::string& id) {
  if (!requireLogin() || !requireNumber(number)) return false;
  if (!exchange(MailCommand::Pop3UidlOne, std::to_string(number))) return false;
  auto entry = readPop3NumberAndId(pop3StatusArguments(*lastResponse()));
  if (!entry) return fail(*this, EMAIL_ERR_FAILED);
  id = std::move(entry->id);
  return true;
}

template <class ReadLine>
bool Pop3Session::forEachListingLine(ReadLine&& readLine) {
  const std::string_view reply = *lastResponse();
  size_t at = reply.find(kLineEnd);
  while (at != std::string_view::npos) {
    at += kLineEnd.size();
    const size_t end = reply.find(kLineEnd, at);
    if (end == std::string_view::npos) break;
    const std::string_view line = reply.substr(at, end - at);
    if (line == ".") return true;
    if (!readLine(line)) return fail(*this, EMAIL_ERR_FAILED);
    at = end;
  }
  return fail(*this, EMAIL_ERR_FAILED);
}

bool Pop3Session::sizeList(std::vector<Pop3SizeEntry>& entries) {
  entries.clear();
  if (!requireLogin() || !exchange(MailCommand::Pop3ListAll)) return false;
  const bool read = forEachListingLine([&](std::string_view line) {
    const auto numbers = readPop3Numbers(line);
    if (numbers) entries.push_back(Pop3SizeEntry{numbers->first, numbers->second});
    return numbers.has_value();
  });
  if (!read) entries.clear();
  return read;
}

bool Pop3Session::idList(std::vector<Pop3NumberAndId>& entries) {
  entries.clear();
  if (!requireLogin() || !exchange(MailCommand::Pop3UidlAll)) return false;
  const bool read = forEachListingLine([&](std::string_view line) {
    auto entry = readPop3NumberAndId(line);
    if (entry) entries.push_back(std::move(*entry));
    return entry.has_value();
  });
  if (!read) entries.clear();
  return read;
}

bool Pop3Session::retrieve(int64_t number, bool headersOnly, bool reportProgress, std::string& text) {
  if (!requireLogin() || !requireNumber(number)) return false;
  const MailCommand command = headersOnly ? MailCommand::Pop3Top : MailCommand::Pop3Retr;
  if (!exchange(command, std::to_string(number), reportProgress)) return false;
  const size_t replyEnd = lastReplyEnd();
  text = std::move(*takeLastResponse());
  // The text runs from after the status line to the CR LF of its last line;
  // the end mark "." CR LF and anything sent after it are not part of it.
  const size_t start = statusLineOf(text).size() + kLineEnd.size();
  const size_t end = replyEnd - 3;
  const size_t length = DotUnstuffer().feed(std::string_view(text).substr(start, end - start), text.data());
  text.resize(length);
  return true;
}

bool Pop3Session::getMessage(int64_t number, int32_t flags, ReceiveProgressCallback callback, int32_t value,
                             std::unique_ptr<ParsedMessage>& message) {
  // Removed again however the retrieval ends, an exception included.
  struct Installed {
    Pop3Session& session;
    ~Installed() { session.setReceiveProgress(nullptr, 0); }
  } installed{*this};
  if (callback != nullptr) setReceiveProgress(callback, value);
  auto parsed = std::make_unique<ParsedMessage>();
  std::string text;
  if (!retrieve(number, (flags & kHeadersOnly) != 0, callback != nullptr, text)) return false;
  parseReceivedText(*parsed, std::move(text));
  message = std::move(parsed);
  return true;
}

bool Pop3Session::markForDelete(int64_t number) {
  return requireLogin() && requireNumber(number) && exchange(MailCommand::Pop3Dele, std::to_string(number));
}

bool Pop3Session::unmarkAll() { return requireLogin() && exchange(MailCommand::Pop3Rset); }

bool Pop3Session::noop() { return requireLogin() && exchange(MailCommand::Pop3Noop); }

bool Pop3Session::quit() {
  if (!exchange(MailCommand::Pop3Quit)) return false;
  loggedIn_ = false;
  return close();
}

}  // namespace kvo
