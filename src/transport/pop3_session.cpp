/*
 * Runs the client side of a POP3 conversation over MailSession: connect, log in, query or fetch
 * messages, quit. Most commands go through exchange(), which sends one, reads its reply and tests
 * for +OK; the callers then read numbers, ids or text out of lastResponse(), which the next reply
 * replaces. Commands on the mailbox need loggedIn_, which a successful login sets and an accepted
 * QUIT clears. The count that status() reads is kept to bound later listings.
 */
#include "transport/pop3_session.h"

#include <cstring>

#include "core/base64.h"
#include "core/last_error.h"
#include "parse/parsed_message.h"
#include "parse/received_text.h"
#include "transport/capability_list.h"
#include "transport/dot_unstuffing.h"
#include "transport/sasl_mechanism.h"

namespace kvo {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool hasLineBreak(const char* text) { return text != nullptr && std::strpbrk(text, "\r\n") != nullptr; }

// The status line of a reply, without its CR LF.
std::string_view statusLineOf(std::string_view reply) { return reply.substr(0, reply.find(kLineEnd)); }

}  // namespace

bool Pop3Session::connect() {
  // The count belongs to the mailbox of an earlier connection and would put a wrong bound on this
  // one's listings.
  statCount_.reset();
  if (!open() || !readReply(replyShapeOf(MailCommand::Pop3Greeting))) return false;
  return security() == Security::StartTls ? upgrade() : true;
}

bool Pop3Session::upgrade() {
  // RFC 2595: STLS at once, without asking CAPA in the clear first.
  if (!send(commandText(MailCommand::Pop3Stls)) || !readReply(replyShapeOf(MailCommand::Pop3Stls)))
    return false;
  if (!isPositivePop3Reply(*lastResponse())) {
    // The reply to QUIT overwrites lastResponse(), so the refusal is copied first and put back
    // afterwards. close() covers a QUIT that was itself refused, since quit() then returns with
    // the connection open. fail() comes last so that its code stands over any that QUIT left.
    OwnedString refusal = lastResponse();
    quit();
    close();
    restoreLastResponse(std::move(refusal));
    return fail(*this, EMAIL_ERR_TLS_UNAVAILABLE);
  }
  return startTls();
}

bool Pop3Session::disconnect() { return quit(); }

// A CR or LF inside the name would end the USER line early and turn the rest into a second
// command. The old name is dropped first, so a refused value leaves none set.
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
  // Once status() has reported 10 messages, a listing may have 10 lines plus the fixed allowance;
  // before that, only the general limit applies.
  const size_t mostEntries = statCount_ ? size_t{*statCount_} + ReplyBounds::kListingEntriesBeyondCount
                                        : ReplyBounds::kMostListingEntries;
  if (!send(commandText(command, argument)) || !readReply(replyShapeOf(command), reportProgress, mostEntries))
    return false;
  return isPositivePop3Reply(*lastResponse()) ? true : fail(*this, negativeCode);
}

// Fails before anything is sent when a login has already succeeded or when the name or password is
// absent; the login methods it calls dereference both without testing them.
bool Pop3Session::login() {
  if (loggedIn_ || !userName_ || !password_) return fail(*this, EMAIL_ERR_FAILED);
  return authMechanism() ? chosenLogin(*authMechanism()) : userPassLogin();
}

bool Pop3Session::chosenLogin(AuthMechanism mechanism) {
  // The capabilities are asked for now, over the connection as it is (after
  // STLS, so nothing from the clear counts). A server without CAPA lists
  // nothing, and a named mechanism is then simply tried.
  if (!send(commandText(MailCommand::Pop3Capa)) || !readReply(replyShapeOf(MailCommand::Pop3Capa)))
    return false;
  // No value means that CAPA was refused, which differs from a list that lacks a keyword: the
  // first lets a login be tried, the second rules it out.
  std::optional<std::string> capabilities;
  if (isPositivePop3Reply(*lastResponse())) {
    const std::string_view reply = *lastResponse();
    // For "+OK", "USER" and ".", each with its CR LF, first is 3 and lastReplyEnd() is 14, so 9
    // characters from position 5 are kept: the lines after the status line, end mark included.
    const size_t first = reply.find(kLineEnd);
    capabilities =
        std::string(reply.substr(first + kLineEnd.size(), lastReplyEnd() - first - kLineEnd.size()));
  }
  const auto listed = [&](std::string_view keyword) {
    return capabilities ? capabilityParameters(*capabilities, keyword, 0) : std::nullopt;
  };
  const auto sasl = listed("SASL");
  if (mechanism == AuthMechanism::Auto) {
    // A password in the clear only where it crosses no network.
    if (!encrypted() && !hostIsLoopback()) return fail(*this, EMAIL_ERR_AUTH_UNAVAILABLE);
    if (sasl && offersMechanism(*sasl, "PLAIN")) return saslLogin(AuthMechanism::Plain);
    if (!capabilities || listed("USER")) return userPassLogin();
    return fail(*this, EMAIL_ERR_AUTH_UNAVAILABLE);
  }
  if (capabilities) {
    const bool offered = mechanism == AuthMechanism::UserPass
                             ? listed("USER").has_value()
                             : sasl && offersMechanism(*sasl, saslName(mechanism));
    if (!offered) return fail(*this, EMAIL_ERR_AUTH_UNAVAILABLE);
  }
  return mechanism == AuthMechanism::UserPass ? userPassLogin() : saslLogin(mechanism);
}

bool Pop3Session::saslLogin(AuthMechanism mechanism) {
  // RFC 5034: the AUTH line, CR LF included, stays within 255 octets.
  constexpr size_t kAuthLineLimit = 255;
  const SaslClient client(mechanism, *userName_, *password_,
                          host() ? std::string_view(*host()) : std::string_view(), port());
  std::string initial = base64Line(client.initialResponse());
  std::string line(saslName(mechanism));
  // Counts "AUTH ", the mechanism, a space, the initial response and CR LF. With PLAIN that is 13
  // plus the response: 240 characters give 253 and go along, 244 give 257 and wait for the
  // server's first challenge.
  bool initialSent = 5 + line.size() + 1 + initial.size() + 2 <= kAuthLineLimit;
  if (initialSent) line.append(" ").append(initial.empty() ? "=" : initial);
  if (!send(commandText(MailCommand::Pop3Auth, line)) || !readReply(replyShapeOf(MailCommand::Pop3Auth)))
    return false;
  // "+ challenge" continues the exchange; a mechanism ends within a few rounds.
  const auto isChallenge = [&] {
    // "+OK" is no challenge, as its second character is a letter; a "+" directly before CR LF is
    // one with empty data.
    const std::string_view reply = *lastResponse();
    return reply.size() >= 2 && reply[0] == '+' && (reply[1] == ' ' || reply[1] == '\r');
  };
  for (int round = 0; round < 4 && isChallenge(); ++round) {
    std::string answer;
    // A response too long for the AUTH line answers the first challenge, whose own text is not
    // read.
    if (!initialSent) {
      answer.swap(initial);
      initialSent = true;
    } else {
      const std::string_view reply = statusLineOf(*lastResponse());
      // A bare "+" is one character long, and substr from beyond the end would throw, hence the
      // min.
      answer = base64Line(
          client.respond(decodeBase64(trimmedSpaces(reply.substr(std::min<size_t>(2, reply.size()))))));
    }
    if (!send(commandText(MailCommand::Pop3AuthAnswer, answer)) ||
        !readReply(replyShapeOf(MailCommand::Pop3AuthAnswer)))
      return false;
  }
  if (isChallenge()) return fail(*this, EMAIL_ERR_SERVER_REPLY);
  if (!isPositivePop3Reply(*lastResponse())) return fail(*this, EMAIL_ERR_LOGIN_FAILED);
  loggedIn_ = true;
  return true;
}

bool Pop3Session::userPassLogin() {
  if (!exchange(MailCommand::Pop3User, *userName_)) return false;
  if (!exchange(MailCommand::Pop3Pass, *password_, false, EMAIL_ERR_LOGIN_FAILED)) return false;
  loggedIn_ = true;
  return true;
}

bool Pop3Session::status(uint32_t* count, uint32_t* size) {
  if (!requireLogin() || !exchange(MailCommand::Pop3Stat)) return false;
  // For "+OK 2 320" the arguments are " 2 320", which gives a count of 2 and a size of 320.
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

// Walks lastResponse() line by line after the status line and succeeds only at the "." line; a
// rejected line or a missing end mark fails. Each line is a view into the reply, so readLine must
// not send a command.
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
  // A listing is given whole or not at all: entries read before a bad line are dropped.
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
  // With "+OK", "Hi" and "." on lines of their own, start is 5, replyEnd is 12 and end is 9, which
  // leaves "Hi" with its CR LF.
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
    // Clears the callback even when none was passed, so one set on the session earlier is gone
    // too.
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

// DELE only marks: the server removes the messages after an accepted QUIT, and unmarkAll() takes
// the marks back before then.
bool Pop3Session::markForDelete(int64_t number) {
  return requireLogin() && requireNumber(number) && exchange(MailCommand::Pop3Dele, std::to_string(number));
}

bool Pop3Session::unmarkAll() { return requireLogin() && exchange(MailCommand::Pop3Rset); }

bool Pop3Session::noop() { return requireLogin() && exchange(MailCommand::Pop3Noop); }

// The connection is closed here only after the server has accepted QUIT; a refusal returns with it
// still open.
bool Pop3Session::quit() {
  if (!exchange(MailCommand::Pop3Quit)) return false;
  loggedIn_ = false;
  return close();
}

}  // namespace kvo
