#pragma once
// Command-line options shared by every subcommand: --name VALUE, --name=VALUE, -x VALUE, flags,
// repeated options, options that take several words (--get 1 2 3), positionals and "--".
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvomail {

enum class Arity {
  Flag,    // --headers
  Value,   // --subject TEXT
  Values,  // --get N [N...]: every following word that does not start with '-'
};

struct OptionRule {
  std::string_view name;  // long name, without the dashes
  char shortName;         // 0: none
  Arity arity;
  bool repeatable;
};

class ParsedOptions {
 public:
  bool has(std::string_view name) const;
  // The last value given, or an empty string.
  std::string value(std::string_view name) const;
  // Every value, in the order given.
  const std::vector<std::string>& values(std::string_view name) const;
  const std::vector<std::string>& positionals() const { return positionals_; }
  // A value from elsewhere (the account), as if it had been given.
  void add(std::string_view name, std::string value) {
    values_[std::string(name)].push_back(std::move(value));
  }

 private:
  friend bool parseOptions(const std::vector<OptionRule>&, int, char**, ParsedOptions&, std::string&);
  std::map<std::string, std::vector<std::string>, std::less<>> values_;
  std::vector<std::string> positionals_;
};

// Parses argv[1..argc-1] (argv[0] is the subcommand's name). --help and -h are always accepted.
// On a usage error returns false with a one-line message in error.
bool parseOptions(const std::vector<OptionRule>& rules, int argc, char** argv, ParsedOptions& out,
                  std::string& error);

// A decimal number in [min, max], with nothing else around it.
bool parseNumber(std::string_view text, uint64_t min, uint64_t max, uint64_t& out);

}  // namespace kvomail
