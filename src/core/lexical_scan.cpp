/*
 * Searches for a character while jumping over quoted parts, using the end that endOfQuotedPart
 * reports.
 */
#include "core/lexical_scan.h"

namespace kvo::lexical {

size_t findOutsideQuotes(std::string_view text, char wanted) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == wanted) return i;
    // An unterminated quote gives text.size(), which ends the loop; an escaped one gives i itself,
    // so the scan just moves on.
    if (text[i] == '"') i = endOfQuotedPart(text, i, text.size() - 1);
  }
  return std::string_view::npos;
}

size_t findOutsideQuotedParts(std::string_view text, char wanted) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == wanted && !isEscaped(text, i)) return i;
    if (c == '"' || c == '[') i = endOfQuotedPart(text, i, text.size() - 1);
  }
  return std::string_view::npos;
}

}  // namespace kvo::lexical
