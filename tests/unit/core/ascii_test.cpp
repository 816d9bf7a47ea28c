/*
 * Pins an ASCII-only case-blind comparison and a decimal reader that reports sign, magnitude and
 * 32-bit value separately.
 */
#include "core/ascii.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace kvo {
namespace {

TEST(Ascii, CaseBlindCompareFoldsOnlyAsciiLetters) {
  EXPECT_TRUE(equalsIgnoringCase("Content-TYPE", "content-type"));
  EXPECT_FALSE(equalsIgnoringCase("content-type", "content-typ"));
  EXPECT_FALSE(equalsIgnoringCase("[", "{"));        // 0x5B and 0x7B differ by the case bit
  EXPECT_FALSE(equalsIgnoringCase("\xC4", "\xE4"));  // Latin-1 letters stay as they are
  EXPECT_TRUE(equalsIgnoringCase("", ""));
}

TEST(Ascii, CDecimalReadsAsTheCLibraryDoes) {
  struct Case {
    std::string_view text;
    bool negative;
    uint64_t magnitude;
    // The digits modulo 2^32, without the sign: "-15" gives 15. For 4294967296 it is 0, while
    // magnitude goes to kSaturation instead of wrapping.
    uint32_t wrapped;
  };
  const Case cases[] = {
      {"42", false, 42, 42},
      {" \t\r\n\v\f+7x", false, 7, 7},
      {"-15", true, 15, 15},
      {"abc", false, 0, 0},
      {"- 3", true, 0, 0},  // the sign must touch the digits
      {"4294967295", false, 4294967295u, 4294967295u},
      {"4294967296", false, CDecimal::kSaturation, 0},
      {"99999999999999999999", false, CDecimal::kSaturation, 1661992959u},
  };
  for (const Case& c : cases) {
    const CDecimal number = readCDecimal(c.text);
    EXPECT_EQ(number.negative, c.negative) << c.text;
    EXPECT_EQ(number.magnitude, c.magnitude) << c.text;
    EXPECT_EQ(number.wrapped, c.wrapped) << c.text;
  }
  // The second argument is the offset where reading starts. Offset 2 lands on the blank, which is
  // skipped like other leading white space.
  EXPECT_EQ(readCDecimal("ab 12", 2).magnitude, 12u);
}

}  // namespace
}  // namespace kvo
