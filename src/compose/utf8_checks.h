#pragma once
// The composition checks with UTF-8 allowed, for a message whose caller has
// turned the UTF-8 option on. Without it each check is the 7-bit one.
#include <optional>
#include <string>

namespace kvo {

// The text check; with utf8, UTF-8 passes where the check wants 7-bit text
// (invalid UTF-8 still fails). Null passes.
bool textAccepted(const char* text, bool utf8);

// A description: one line; 7-bit, or with utf8 valid UTF-8. Null passes.
bool oneLineAccepted(const char* text, bool utf8);

// parameterForm(), with utf8 also for a UTF-8 value in double quotes.
std::optional<std::string> parameterFormOf(const char* value, bool utf8);

// A token or quoted string as the text it stands for (quotes and escapes gone).
std::string unquotedForm(std::string_view value);

}  // namespace kvo
