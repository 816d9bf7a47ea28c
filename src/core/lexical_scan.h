#pragma once
// The scanning steps the field and address readers share, over the field-text
// edits of core: case-blind comparison, and searches that step over quoted
// strings (and domain literals) as one unit.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/ascii.h"
#include "core/field_text.h"

namespace kvo::lexical {

using kvo::equalsIgnoringCase;

inline bool isEscaped(std::string_view text, size_t position) {
  return rfc822::isEscaped(text, static_cast<ptrdiff_t>(position));
}

// The closing '"' or ']' of the quoted part opening at start (text.size()
// when it is unterminated), or start itself when none opens there. Requires
// start <= end < text.size().
inline size_t endOfQuotedPart(std::string_view text, size_t start, size_t end) {
  return static_cast<size_t>(
      rfc822::endOfQuotedPart(text, static_cast<ptrdiff_t>(start), static_cast<ptrdiff_t>(end)));
}

// The first wanted character outside quoted strings, or npos. Only a double
// quote opens a quoted part here.
size_t findOutsideQuotes(std::string_view text, char wanted);

// The first unescaped wanted character outside quoted strings and domain
// literals, or npos.
size_t findOutsideQuotedParts(std::string_view text, char wanted);

inline void normalise(std::string& text) { rfc822::normaliseFieldText(text); }
inline void removeBackslashes(std::string& text) { rfc822::removeBackslashes(text); }

}  // namespace kvo::lexical
