#pragma once
// Multipart boundaries: "_____BodyPart_=_" followed by digits, made from the
// tick counter and kept out of the content they separate.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvo {

inline constexpr std::string_view kBoundaryPrefix = "_____BodyPart_=_";

// The prefix followed twice by the decimal ticks: 978 gives _____BodyPart_=_978978.
std::string makeBoundary(uint32_t ticks);

// Where the boundary prefix occurs, in any letter case, in content written as
// it is. Encoded text needs no scan: base64 has no "_" and quoted-printable
// never writes "=_".
class BoundaryClashes {
 public:
  // Notes every occurrence of the prefix in text with the digits after it.
  void scan(std::string_view text);

  // Whether boundary (a prefix and digits) occurs in the scanned content.
  bool occurs(std::string_view boundary) const;
  // boundary when it does not occur; otherwise boundary followed by the
  // smallest counter from 1 up with which it does not.
  std::string unusedFrom(std::string_view boundary) const;

 private:
  std::vector<std::string> digitRuns_;  // copies: the texts scanned may be gone
};

}  // namespace kvo
