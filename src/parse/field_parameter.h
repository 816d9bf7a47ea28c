#pragma once
// Parameters of a Content-Type or Content-Disposition value, and the base
// that both field readers share.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/owned_string.h"

namespace kvo {

struct FieldParameter {
  TextBuffer name;   // parameter name as written, spaces at both ends removed
  TextBuffer value;  // value with quoting and backslash escapes removed; empty when none

  friend bool operator==(const FieldParameter&, const FieldParameter&) = default;
};

class ParameterisedField {
 public:
  OwnedString text;                        // header value; consumed by the parse
  std::vector<FieldParameter> parameters;  // parameters in text order
  // A parameter that cannot be stored for lack of memory is left out, as a
  // reader may; with strict the parse throws instead. The readers of a
  // boundary set it: a lost boundary would cut or write a body wrongly.
  bool strict = false;

  // A reader for a copy of value (absent allowed: every parse then fails).
  explicit ParameterisedField(std::optional<std::string_view> value) {
    if (value) text.emplace(*value);
  }

  // The value of the first parameter named name (case-insensitive), or none.
  std::optional<std::string_view> parameterValue(std::optional<std::string_view> name) const;
  // Replaces \ / : * ? " < > | by '_' in the first "filename" parameter, in place.
  void cleanFileName();

 protected:
  // Reads rest (what follows the type) as a ";"-separated parameter list.
  void readParameterList(std::string_view rest);
  // Reads value as a word up to the first ";" outside quotes, its final spaces
  // trimmed, then the parameter list from that ";" on. False, with word as it
  // was, when value is empty or starts with ";".
  bool readWordAndParameters(std::string_view value, OwnedString& word);
};

// Replaces \ / : * ? " < > | by '_' in name.
void cleanFileNameText(std::string& name);

// One "name=value" piece, or none when it is not a parameter.
std::optional<FieldParameter> readFieldParameter(std::string_view piece);

}  // namespace kvo
