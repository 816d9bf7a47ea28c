/*
 * Tests whether header text is well formed, without changing it. Separate tests for 7-bit bytes,
 * line breaks and folding combine into passesTextCheck, and isParameterValue further asks for a
 * token or a quoted string. The C string overloads forward to the view versions but treat null by
 * kind: the text tests accept it, the syntax tests refuse it.
 */
#include "core/rfc822_checks.h"

#include <string>

#include "core/field_text.h"

namespace kvo::rfc822 {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

bool isLinearWhiteSpace(char c) { return c == ' ' || c == '\t' || c == kCr || c == kLf; }

bool isVisible(unsigned char c) { return c >= 33 && c <= 126; }

}  // namespace

bool isTokenSpecial(unsigned char c) {
  constexpr std::string_view specials = "()<>@,;:\\\"/[]?=";
  return specials.find(static_cast<char>(c)) != std::string_view::npos;
}

bool isSevenBit(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, such bytes are negative, so without the cast the comparison would
    // never hold.
    if (static_cast<unsigned char>(c) >= 128) return false;
  }
  return true;
}

// CR and LF are valid only as a pair, so each is checked against its neighbour: "a\r\nb" passes, a
// lone "\n" or a final "\r" fails.
bool hasProperLineBreaks(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kCr && (i + 1 == text.size() || text[i + 1] != kLf)) return false;
    if (text[i] == kLf && (i == 0 || text[i - 1] != kCr)) return false;
  }
  return true;
}

// Each CR LF must be followed by SP or TAB, so one at the very end fails. A bare CR or LF passes
// here; hasProperLineBreaks is what refuses it.
bool hasFoldedLinesOnly(std::string_view text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != kCr || text[i + 1] != kLf) continue;
    if (i + 2 == text.size()) return false;
    const char next = text[i + 2];
    if (next != ' ' && next != '\t') return false;
  }
  return true;
}

bool isMimeToken(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!isVisible(byte) || isTokenSpecial(byte)) return false;
  }
  return true;
}

bool isFieldName(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!isVisible(static_cast<unsigned char>(c)) || c == ':') return false;
  }
  return true;
}

bool isQuotedString(std::string_view text) {
  if (text.empty()) return false;
  // A copy, because blankComments edits its argument in place.
  std::string blanked(text);
  if (!blankComments(blanked)) return false;

  // The comments are blank now, so only white space, one quoted string and
  // more white space may remain.
  size_t i = 0;
  while (i < blanked.size() && isLinearWhiteSpace(blanked[i])) ++i;
  if (i == blanked.size() || blanked[i] != '"') return false;
  bool escaped = false;
  for (++i; i < blanked.size(); ++i) {
    const char c = blanked[i];
    if (c == '"' && !escaped) break;
    // A backslash escapes the next character only if it is not escaped itself: after two
    // backslashes a quote closes the string, after one it does not.
    escaped = c == '\\' && !escaped;
  }
  // The closing quote was never found.
  if (i == blanked.size()) return false;
  for (++i; i < blanked.size(); ++i) {
    if (!isLinearWhiteSpace(blanked[i])) return false;
  }
  return true;
}

bool passesTextCheck(std::string_view text) {
  return isSevenBit(text) && hasProperLineBreaks(text) && hasFoldedLinesOnly(text);
}

bool isParameterValue(std::string_view text) {
  if (text.empty()) return false;
  return passesTextCheck(text) && (isMimeToken(text) || isQuotedString(text));
}

bool isSevenBit(const char* text) { return text == nullptr || isSevenBit(std::string_view(text)); }
bool hasProperLineBreaks(const char* text) {
  return text == nullptr || hasProperLineBreaks(std::string_view(text));
}
bool hasFoldedLinesOnly(const char* text) {
  return text == nullptr || hasFoldedLinesOnly(std::string_view(text));
}
bool isMimeToken(const char* text) { return text != nullptr && isMimeToken(std::string_view(text)); }
bool isFieldName(const char* text) { return text != nullptr && isFieldName(std::string_view(text)); }
bool isQuotedString(const char* text) { return text != nullptr && isQuotedString(std::string_view(text)); }
bool passesTextCheck(const char* text) { return text == nullptr || passesTextCheck(std::string_view(text)); }
bool isParameterValue(const char* text) {
  return text != nullptr && isParameterValue(std::string_view(text));
}

}  // namespace kvo::rfc822
