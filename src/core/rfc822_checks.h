#pragma once
// Byte-level checks on header text that callers hand to the composition
// functions, before anything is stored. Each check has a C-string form, where a
// null text gets the result listed with it, and a view form for text at hand.
#include <string_view>

namespace kvo::rfc822 {

// The special characters of a MIME token: ( ) < > @ , ; : \ " / [ ] ? =
bool isTokenSpecial(unsigned char c);

// Every byte is below 128. Null and empty text pass.
bool isSevenBit(const char* text);
bool isSevenBit(std::string_view text);

// Every CR is directly followed by LF and every LF directly follows a CR.
// Null and empty text pass.
bool hasProperLineBreaks(const char* text);
bool hasProperLineBreaks(std::string_view text);

// Every CR LF pair is followed by SP or TAB, so a CR LF at the very end fails.
// Null and empty text pass.
bool hasFoldedLinesOnly(const char* text);
bool hasFoldedLinesOnly(std::string_view text);

// Non-empty, every byte in 33..126 and none a token special. Null fails.
bool isMimeToken(const char* text);
bool isMimeToken(std::string_view text);

// Non-empty, every byte in 33..126 and none a colon. Null fails.
bool isFieldName(const char* text);
bool isFieldName(std::string_view text);

// Exactly one quoted string, with only SP, TAB, CR, LF and balanced comments
// around it. Null and empty text fail.
bool isQuotedString(const char* text);
bool isQuotedString(std::string_view text);

// The check on free text: seven-bit, proper line breaks, folded lines only.
// Null and empty text pass.
bool passesTextCheck(const char* text);
bool passesTextCheck(std::string_view text);

// A MIME parameter value: the text check, then a token or a quoted string.
// Null and empty text fail.
bool isParameterValue(const char* text);
bool isParameterValue(std::string_view text);

}  // namespace kvo::rfc822
