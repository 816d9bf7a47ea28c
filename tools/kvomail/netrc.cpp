/*
 * Finds a password in netrc text in one pass. A tokenizer splits the text into words, and the
 * lookup gathers them into a current entry, which is judged only when the next entry starts or the
 * text ends, because login and password may come in either order. A matching machine entry ends
 * the search at once, while a matching default entry waits until all the text has been read.
 */
#include "netrc.h"

#include <optional>

namespace kvomail {

namespace {

// Tokens are separated by white space; a token may be quoted with '"' (with '\' escapes).
class Tokens {
 public:
  explicit Tokens(std::string_view text) : text_(text) {}
  // nullopt means the end of the text. A quoted empty token comes back as an empty string, so it
  // does not end the caller's loop.
  std::optional<std::string> next() {
    while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
    if (at_ >= text_.size()) return std::nullopt;
    std::string token;
    if (text_[at_] == '"') {
      for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
        if (text_[at_] == '\\' && at_ + 1 < text_.size()) ++at_;
        token += text_[at_];
      }
      // Steps over the closing quote. After an unclosed quote at_ lands one past the end, which is
      // why next() tests with >=.
      ++at_;
      return token;
    }
    while (at_ < text_.size() && !isSpace(text_[at_])) token += text_[at_++];
    return token;
  }
  // macdef bodies run up to an empty line.
  void skipMacro() {
    const size_t end = text_.find("\n\n", at_);
    at_ = end == std::string_view::npos ? text_.size() : end + 2;
  }

 private:
  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  std::string_view text_;
  size_t at_ = 0;
};

struct Entry {
  bool isDefault = false;
  std::string machine, login, password;
  bool hasPassword = false;
};

}  // namespace

bool netrcPassword(std::string_view text, std::string_view host, std::string_view user,
                   std::string& password) {
  Tokens tokens(text);
  std::optional<Entry> current;
  std::optional<Entry> fallback;
  const auto matches = [&](const Entry& e) {
    return e.hasPassword && !e.isDefault && e.machine == host && (e.login.empty() || e.login == user);
  };
  // Judges the current entry: true means password is set. Otherwise the first usable default
  // becomes the fallback and current is cleared.
  const auto finish = [&]() -> bool {
    if (!current) return false;
    if (matches(*current)) {
      password = current->password;
      return true;
    }
    if (current->isDefault && current->hasPassword && (current->login.empty() || current->login == user) &&
        !fallback) {
      fallback = current;
    }
    current.reset();
    return false;
  };
  while (auto token = tokens.next()) {
    if (*token == "machine" || *token == "default") {
      if (finish()) return true;
      current = Entry{};
      if (*token == "default") {
        current->isDefault = true;
      } else if (auto name = tokens.next()) {
        current->machine = *name;
      }
    } else if (*token == "login" && current) {
      current->login = tokens.next().value_or("");
    } else if (*token == "password" && current) {
      current->password = tokens.next().value_or("");
      current->hasPassword = true;
    } else if (*token == "account" && current) {
      // The account's value is read and dropped, so that an account called "login" is not taken
      // for a keyword.
      tokens.next();
    } else if (*token == "macdef") {
      tokens.next();
      tokens.skipMacro();
    }
  }
  // No keyword follows the last entry, so it is judged here.
  if (finish()) return true;
  if (fallback) {
    password = fallback->password;
    return true;
  }
  return false;
}

}  // namespace kvomail
