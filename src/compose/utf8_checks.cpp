/*
 * Decides whether caller text may enter a message when UTF-8 is permitted, and turns parameter
 * values into quoted form and back. Pure 7-bit values take the same path whether or not the option
 * is on, so it only changes the outcome for text with other bytes.
 */
#include "compose/utf8_checks.h"

#include <string_view>

#include "compose/parameter_form.h"
#include "core/rfc822_checks.h"
#include "core/utf8_text.h"

namespace kvo {

bool textAccepted(const char* text, bool utf8) {
  if (!utf8 || text == nullptr || rfc822::isSevenBit(text)) return rfc822::passesTextCheck(text);
  return isValidUtf8(text) && rfc822::hasProperLineBreaks(text) && rfc822::hasFoldedLinesOnly(text);
}

bool oneLineAccepted(const char* text, bool utf8) {
  if (text == nullptr) return true;
  const std::string_view view(text);
  if (view.find_first_of("\r\n") != std::string_view::npos) return false;
  return utf8 ? isValidUtf8(view) : rfc822::isSevenBit(view);
}

// A value that is not already a quoted string is wrapped without escaping anything, then tested
// again; if the wrapped text fails, the result is nullopt.
std::optional<std::string> parameterFormOf(const char* value, bool utf8) {
  if (!utf8 || value == nullptr || rfc822::isSevenBit(value)) return parameterForm(value);
  if (!textAccepted(value, true)) return std::nullopt;
  // Never a token: only a quoted string will do.
  if (rfc822::isQuotedString(value)) return std::string(value);
  std::string quoted = std::string("\"") + value + '"';
  if (rfc822::isQuotedString(quoted)) return quoted;
  return std::nullopt;
}

std::string unquotedForm(std::string_view value) {
  const size_t open = value.find('"');
  if (open == std::string_view::npos) return std::string(value);
  std::string text;
  for (size_t i = open + 1; i < value.size() && value[i] != '"'; ++i) {
    // A backslash yields the character after it, so "a\"b" gives a"b.
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    text += value[i];
  }
  return text;
}

}  // namespace kvo
