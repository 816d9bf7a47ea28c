#pragma once
// ASCII character rules that must not follow the host's locale: letter case
// of header names and keywords, the C locale's white space and its decimal
// conversion.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kvo {

constexpr char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII letters compared without regard to case; other bytes exactly.
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// The C locale's white space: SP, HT, LF, VT, FF, CR.
constexpr bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// What the C library's decimal conversion reads at the front of text: white
// space, a sign, then digits up to the first non-digit (none gives 0).
struct CDecimal {
  static constexpr uint64_t kSaturation = uint64_t{1} << 32;
  bool negative = false;
  uint64_t magnitude = 0;  // the digits' value, held at kSaturation when it is larger
  uint32_t wrapped = 0;    // the digits' value modulo 2^32
};

constexpr CDecimal readCDecimal(std::string_view text, size_t at = 0) {
  CDecimal result;
  while (at < text.size() && isCSpace(text[at])) ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) result.negative = text[at++] == '-';
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const auto digit = static_cast<uint32_t>(text[at] - '0');
    result.wrapped = result.wrapped * 10 + digit;
    result.magnitude = std::min(result.magnitude * 10 + digit, CDecimal::kSaturation);
  }
  return result;
}

}  // namespace kvo
