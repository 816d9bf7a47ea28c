/*
 * Turns the text of a configuration file into a ConfigFile and picks one account out of it.
 * parseConfig reads line by line, keeps a pointer to the section being filled and stops at the
 * first bad line with its number in the error. selectAccount then copies the chosen account and
 * adds the defaults it lacks, so the result stands without the ConfigFile. configHoldsSecret runs
 * the same parser to look for an inline password, so both agree on what counts as one.
 */
#include "account_config.h"

namespace kvomail {

namespace {

constexpr std::string_view kKeys[] = {"server",     "port",     "user",       "security",     "cafile",
                                      "auth",       "from",     "password",   "passwordeval", "passwordfile",
                                      "smtpserver", "smtpport", "pop3server", "pop3port"};
constexpr std::string_view kPasswordSources[] = {"password", "passwordeval", "passwordfile"};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Strips a trailing '\r' as well, so a file with CR LF line ends parses like one with LF.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (isBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool isConfigKey(std::string_view key) {
  for (const auto known : kKeys) {
    if (key == known) return true;
  }
  return false;
}

bool isPasswordSource(std::string_view key) {
  for (const auto known : kPasswordSources) {
    if (key == known) return true;
  }
  return false;
}

bool parseConfig(std::string_view text, const std::string& path, ConfigFile& out, std::string& error) {
  out = ConfigFile{};
  out.path = path;
  out.defaults.name = "defaults";
  // Points at out.defaults or at the last element of out.accounts. A push_back may move the
  // vector's elements, so the pointer is set anew after each one; it stays null until the first
  // section line.
  Account* section = nullptr;
  int number = 0;
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    // A last line without '\n' gives npos, which empties text and ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto where = [&] { return path + ":" + std::to_string(number) + ": "; };

    size_t keyEnd = 0;
    while (keyEnd < line.size() && !isBlank(line[keyEnd])) ++keyEnd;
    const std::string key(line.substr(0, keyEnd));
    // The value is the rest of the line, spaces inside it included.
    const std::string value(trimmed(line.substr(keyEnd)));

    if (key == "defaults") {
      if (!value.empty()) {
        error = where() + "'defaults' takes no name";
        return false;
      }
      section = &out.defaults;
      continue;
    }
    if (key == "account") {
      // The name 'defaults' is refused so that it cannot be confused with the defaults section.
      if (value.empty() || value.find_first_of(" \t/") != std::string::npos || value == "defaults") {
        error = where() + "an account needs a name without spaces or '/'";
        return false;
      }
      for (const auto& existing : out.accounts) {
        if (existing.name == value) {
          error = where() + "account '" + value + "' is defined twice";
          return false;
        }
      }
      out.accounts.push_back(Account{value, {}, {}});
      section = &out.accounts.back();
      continue;
    }
    if (!isConfigKey(key)) {
      error = where() + "unknown key '" + key + "'";
      return false;
    }
    if (section == nullptr) {
      error = where() + "'" + key + "' outside of a 'defaults' or 'account NAME' section";
      return false;
    }
    // An empty password is accepted as a value; the other keys need text after them.
    if (value.empty() && key != "password") {
      error = where() + "'" + key + "' needs a value";
      return false;
    }
    if (section->has(key)) {
      error = where() + "'" + key + "' given twice in one section";
      return false;
    }
    // The same key twice was refused above, so a hit here is a different password source in this
    // section. The check covers one section; selectAccount settles a clash between an account and
    // the defaults.
    if (isPasswordSource(key)) {
      for (const auto other : kPasswordSources) {
        if (section->has(other)) {
          error = where() + "give only one of password, passwordeval and passwordfile";
          return false;
        }
      }
    }
    section->values[key] = value;
    section->lines[key] = number;
  }
  return true;
}

// When the text does not parse, the plain search also matches passwordeval or a comment, so the
// answer leans towards yes.
bool configHoldsSecret(const std::string& text) {
  ConfigFile config;
  std::string ignored;
  // A file that does not parse is refused anyway; count it as holding one, to say the least about it.
  if (!parseConfig(text, "", config, ignored)) return text.find("password") != std::string::npos;
  if (config.defaults.has("password")) return true;
  for (const auto& account : config.accounts) {
    if (account.has("password")) return true;
  }
  return false;
}

bool selectAccount(const ConfigFile& config, const std::string& name, Account& out, std::string& error) {
  const Account* chosen = nullptr;
  for (const auto& account : config.accounts) {
    if (account.name == (name.empty() ? "default" : name)) chosen = &account;
  }
  // With an empty name the loop looks for "default"; the first account in file order steps in when
  // there is none. A name that was given gets no such fallback.
  if (chosen == nullptr && name.empty() && !config.accounts.empty()) chosen = &config.accounts.front();
  if (chosen == nullptr) {
    error = name.empty() ? "'" + config.path + "' defines no account"
                         : "no account '" + name + "' in '" + config.path + "'";
    return false;
  }
  out = *chosen;
  // With password in defaults and passwordeval in the account, copying both would leave two
  // sources, which parseConfig forbids within a section.
  bool ownSource = false;
  for (const auto source : kPasswordSources) ownSource = ownSource || chosen->has(source);
  for (const auto& [key, value] : config.defaults.values) {
    // An account that names its own password source inherits none of the defaults'.
    if (ownSource && isPasswordSource(key)) continue;
    if (!out.has(key)) {
      out.values[key] = value;
      out.lines[key] = config.defaults.lines.at(key);
    }
  }
  return true;
}

}  // namespace kvomail
