/*
 * Turns a subcommand's argv into named lists of values and a list of positionals, guided by a
 * table of rules. The parser walks the words once: it identifies the option a word names, then
 * stores that option's values and moves the shared index past the words it used. The lookups read
 * the map filled this way, in which a flag is an entry holding one empty string.
 */
#include "options.h"

#include "protocol_trace.h"

namespace kvomail {

namespace {

const OptionRule kHelp{"help", 'h', Arity::Flag, true};
// Accepted after the command name as well as before it.
const OptionRule kVerbose{"verbose", 'v', Arity::Flag, true};

// The built-in names are compared first, so they win over a rule of the same name in options. The
// result may point into options, which must therefore outlive it unchanged.
const OptionRule* findLong(const std::vector<OptionRule>& options, std::string_view name) {
  if (name == kHelp.name) return &kHelp;
  if (name == kVerbose.name) return &kVerbose;
  for (const auto& option : options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

const OptionRule* findShort(const std::vector<OptionRule>& options, char name) {
  if (name == kHelp.shortName) return &kHelp;
  for (const auto& option : options) {
    if (option.shortName != 0 && option.shortName == name) return &option;
  }
  // Tried after the table, unlike -h, so a subcommand may give -v a meaning of its own; --verbose
  // still works there.
  if (name == kVerbose.shortName) return &kVerbose;
  return nullptr;
}

std::string display(const OptionRule& option) { return "--" + std::string(option.name); }

}  // namespace

bool ParsedOptions::has(std::string_view name) const { return values_.find(name) != values_.end(); }

std::string ParsedOptions::value(std::string_view name) const {
  auto it = values_.find(name);
  // parseOptions creates the map entry before takeValues accepts anything, so an entry can exist
  // with an empty list, on which back() would be undefined.
  if (it == values_.end() || it->second.empty()) return {};
  return it->second.back();
}

const std::vector<std::string>& ParsedOptions::values(std::string_view name) const {
  static const std::vector<std::string> none;
  auto it = values_.find(name);
  return it == values_.end() ? none : it->second;
}

namespace {

// One option argument as given: which option, and a value written into the
// same argument (--dir=DIR, -dDIR).
struct OptionArgument {
  const OptionRule* option = nullptr;
  std::string_view inlineValue;
  bool hasInline = false;
};

// Which option arg names; null with error set when none does.
OptionArgument identify(const std::vector<OptionRule>& options, std::string_view arg, std::string& error) {
  OptionArgument found;
  // parseOptions passes only words of two or more characters that start with '-', so arg[1]
  // exists.
  if (arg[1] == '-') {
    std::string_view name = arg.substr(2);
    // Only the first '=' splits: "--subject=a=b" gives the value "a=b", and "--subject=" gives an
    // empty value that still counts as given.
    if (const size_t eq = name.find('='); eq != std::string_view::npos) {
      found.inlineValue = name.substr(eq + 1);
      found.hasInline = true;
      name = name.substr(0, eq);
    }
    found.option = findLong(options, name);
    if (found.option == nullptr) error = "unknown option '--" + std::string(name) + "'";
    return found;
  }
  found.option = findShort(options, arg[1]);
  if (found.option == nullptr) {
    error = "unknown option '" + std::string(arg.substr(0, 2)) + "'";
  } else if (arg.size() > 2) {
    // All that follows the letter is the value, so short flags cannot be joined: "-hv" is -h with
    // the value "v", which takeValues refuses.
    found.inlineValue = arg.substr(2);  // -dDIR
    found.hasInline = true;
  }
  return found;
}

// Stores the option's value or values into slot, taking them from the
// arguments after i as its arity says; false with error set when they do
// not fit.
bool takeValues(const OptionArgument& given, int argc, char** argv, int& i, std::vector<std::string>& slot,
                std::string& error) {
  const OptionRule& option = *given.option;
  if (!slot.empty() && !option.repeatable) {
    error = "option '" + display(option) + "' given more than once";
    return false;
  }
  if (option.arity == Arity::Flag) {
    if (given.hasInline) {
      error = "option '" + display(option) + "' takes no value";
      return false;
    }
    // The empty string makes the slot non-empty, which is how a second use of a flag that is not
    // repeatable is noticed.
    slot.emplace_back();
    return true;
  }
  if (given.hasInline) {
    slot.emplace_back(given.inlineValue);
  } else if (i + 1 < argc) {
    // The next word is taken whatever it looks like, so "--subject -x" gives the value "-x".
    // Advancing i keeps parseOptions from reading it again.
    slot.emplace_back(argv[++i]);
  } else {
    error = "option '" + display(option) + "' needs a value";
    return false;
  }
  if (option.arity == Arity::Values) {
    while (i + 1 < argc && argv[i + 1][0] != '-') slot.emplace_back(argv[++i]);
  }
  return true;
}

}  // namespace

bool parseOptions(const std::vector<OptionRule>& options, int argc, char** argv, ParsedOptions& out,
                  std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      for (++i; i < argc; ++i) out.positionals_.emplace_back(argv[i]);
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      out.positionals_.emplace_back(arg);
      continue;
    }
    const OptionArgument given = identify(options, arg, error);
    if (given.option == nullptr) return false;
    // Compared by address, so a subcommand's own -v rule does not switch this on.
    if (given.option == &kVerbose) setVerbose(true);
    if (!takeValues(given, argc, argv, i, out.values_[std::string(given.option->name)], error)) return false;
  }
  return true;
}

bool parseNumber(std::string_view text, uint64_t min, uint64_t max, uint64_t& out) {
  // The largest 19-digit number, 9999999999999999999, is below the uint64_t limit of
  // 18446744073709551615, so the loop cannot overflow. Leading zeros count towards the 19.
  if (text.empty() || text.size() > 19) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value < min || value > max) return false;
  out = value;
  return true;
}

}  // namespace kvomail
