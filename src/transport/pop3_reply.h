#pragma once
// Reading POP3 replies: the positive indicator and the numbers and ids of
// status and listing lines.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvo {

// After any SP at its start, "+OK" in any letter case.
bool isPositivePop3Reply(std::string_view reply);

// The part of a one-line reply after its indicator: from three characters
// past its first non-SP character to its end.
std::string_view pop3StatusArguments(std::string_view reply);

struct Pop3Numbers {
  uint32_t first = 0;
  uint32_t second = 0;
};

// "n m": SP, a number up to the next SP (which must be there), SP, and a
// second number that must start within range. Numbers read as the C
// library's decimal conversion does: stopping at the first non-digit.
std::optional<Pop3Numbers> readPop3Numbers(std::string_view range);

struct Pop3NumberAndId {
  uint32_t number = 0;
  std::string id;  // printable characters 33 to 126, at most 70 of them
};

// "n id": as above, then the run of printable characters that follows.
std::optional<Pop3NumberAndId> readPop3NumberAndId(std::string_view range);

inline constexpr size_t kPop3MaxIdLength = 70;

}  // namespace kvo
