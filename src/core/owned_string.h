#pragma once
// Owned text values. Absent and empty are different states: an absent
// OwnedString has no value; TextBuffer is plain text.
#include <optional>
#include <string>
#include <string_view>

namespace kvo {

using OwnedString = std::optional<std::string>;
using TextBuffer = std::string;

// A C string as an OwnedString: null gives absent.
inline OwnedString ownedFrom(const char* text) { return text != nullptr ? OwnedString(text) : std::nullopt; }

// The value as an optional view, for the string output rule.
inline std::optional<std::string_view> viewOf(const OwnedString& value) {
  return value ? std::optional<std::string_view>(*value) : std::nullopt;
}

// Only SP (32) counts as a space here, never TAB.
void trimInitialSpaces(std::string& text);
void trimFinalSpaces(std::string& text);
inline void trimSpaces(std::string& text) {
  trimFinalSpaces(text);
  trimInitialSpaces(text);
}
inline void trimSpaces(OwnedString& text) {
  if (text) trimSpaces(*text);
}
std::string_view trimmedSpaces(std::string_view text);

}  // namespace kvo
