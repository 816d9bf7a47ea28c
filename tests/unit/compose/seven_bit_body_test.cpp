/*
 * Runs one table of texts through isSevenBitBody, whose grounds for refusal are a line over 78
 * characters (its CR LF not counted), a CR or LF outside a CR LF pair, and a byte above 127.
 */
#include "compose/seven_bit_body.h"

#include <gtest/gtest.h>

#include <string>

namespace kvo {
namespace {

TEST(SevenBitBody, LineLengthBreaksAndBytes) {
  const std::string line78(78, 'x');
  const std::string line79(79, 'x');
  struct Case {
    const char* label;
    std::string text;
    bool passes;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"78 characters", line78, true},
      {"78 characters on each of two lines", line78 + "\r\n" + line78 + "\r\n", true},
      {"79 characters", line79, false},
      {"79 characters on the second line", "short\r\n" + line79, false},
      {"an empty line between", "a\r\n\r\nb", true},
      {"lone LF", "a\nb", false},
      {"LF after CR LF", "a\r\n\nb", false},
      {"lone CR", "a\rb", false},
      {"CR in last place", "a\r", false},
      {"CR CR LF", "a\r\r\nb", false},
      {"byte 128", "a\x80", false},
      {"byte 127", "a\x7F", true},
      {"TAB counts as a character", std::string(77, 'x') + "\t", true},
      {"TAB as the 79th", std::string(78, 'x') + "\t", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSevenBitBody(c.text), c.passes) << c.label;
  // The cast gives the null a definite pointer type for the call. A null body must be accepted
  // just as the empty text in the table is.
  EXPECT_TRUE(isSevenBitBody(static_cast<const char*>(nullptr)));
}

}  // namespace
}  // namespace kvo
