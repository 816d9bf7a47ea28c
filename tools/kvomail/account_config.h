#pragma once
// The configuration file: "key value" lines, "#" comment lines, a "defaults" section whose keys every
// account inherits unless it sets them, and "account NAME" sections.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kvomail {

struct Account {
  std::string name;
  std::map<std::string, std::string, std::less<>> values;
  // Line numbers for messages that point into the file.
  std::map<std::string, int, std::less<>> lines;

  bool has(std::string_view key) const { return values.find(key) != values.end(); }
  std::string get(std::string_view key) const {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  }
};

struct ConfigFile {
  std::string path;
  Account defaults;
  std::vector<Account> accounts;
};

// The keys an account may set; the password sources are exclusive.
bool isConfigKey(std::string_view key);
bool isPasswordSource(std::string_view key);

// Parses the text; on failure error is "PATH:LINE: what is wrong".
bool parseConfig(std::string_view text, const std::string& path, ConfigFile& out, std::string& error);

// The named account with the defaults filled in; an empty name picks "default", else the first.
bool selectAccount(const ConfigFile& config, const std::string& name, Account& out, std::string& error);

// Whether the text of a configuration file holds an inline password (then it must be private).
bool configHoldsSecret(const std::string& text);

}  // namespace kvomail
