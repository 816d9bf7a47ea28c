/*
 * Checks how bytes in a labelled or unlabelled charset become UTF-8, together with the UTF-8
 * validity check and the line-end conversion. A known label converts even damaged bytes, putting
 * U+FFFD in their place, while an unknown label is refused. The tests are plain tables and share
 * no state.
 */
#include "core/charset_conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "core/line_ends.h"
#include "core/utf8_text.h"

namespace kvo {
namespace {

struct ConversionCase {
  const char* label;
  // A std::string and not a C string, because the UTF-16 case contains a NUL byte and is built
  // with an explicit length of 2.
  std::string bytes;
  const char* expected;
};

TEST(CharsetConversion, LabelsAndAliasesConvert) {
  const ConversionCase cases[] = {
      {"ISO-8859-1",
       "Gr\xFC\xDF"
       "e",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {" Latin1 ", "\xE9", "\xC3\xA9"},
      {"us-ascii", "\x80", "\xE2\x82\xAC"},  // read as windows-1252, as browsers do
      {"iso-8859-2", "\xB1\xE6", "\xC4\x85\xC4\x87"},
      {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"windows-1252", "\x93quoted\x94", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
      {"utf8", "\xC3\xA4", "\xC3\xA4"},
      {"UTF-8",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"ks_c_5601-1987", "\xB0\xA1", "\xEA\xB0\x80"},
      {"shift_jis", "\x82\xA0", "\xE3\x81\x82"},
      {"iso-2022-jp", "\x1B$B$\"\x1B(B", "\xE3\x81\x82"},
      {"gb2312", "\xB0\xA1", "\xE5\x95\x8A"},
      {"utf-16", std::string("a\0", 2), "a"},
      {"iso-2022-kr", "abc", "\xEF\xBF\xBD"},
      {"x-user-defined", "a\x80", "a\xEF\x9E\x80"},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(appendLabelledAsUtf8(c.label, c.bytes, out)) << c.label;
    EXPECT_EQ(out, c.expected) << c.label;
  }
}

TEST(CharsetConversion, UnknownLabelsAreRefused) {
  for (const char* label : {"", "x-unknown", "utf-7x", "latin-1"}) {
    // The conversion appends, so the text already there shows that a refused label leaves the
    // output untouched.
    std::string out = "kept";
    EXPECT_FALSE(appendLabelledAsUtf8(label, "abc", out)) << label;
    EXPECT_EQ(out, "kept") << label;
  }
  // A label resolves to the encoding used for decoding, which may be a Windows code page and not
  // the one named.
  EXPECT_EQ(encodingForLabel("ISO_8859-1:1987"), "windows-1252");
  EXPECT_EQ(encodingForLabel("iso-8859-9"), "windows-1254");
}

TEST(CharsetConversion, UnlabelledBytesAreUtf8ElseWindows1252) {
  EXPECT_EQ(unlabelledToUtf8("Caf\xC3\xA9"), "Caf\xC3\xA9");
  EXPECT_EQ(unlabelledToUtf8("Caf\xE9"), "Caf\xC3\xA9");
  // One bad byte makes the whole text windows-1252: \xC3\xA9 then reads as two characters.
  EXPECT_EQ(unlabelledToUtf8("\xC3\xA9\xE9"), "\xC3\x83\xC2\xA9\xC3\xA9");
}

// \xC0\x80 and \xE0\x80\xAF spell NUL and "/" in more bytes than needed, \xED\xA0\x80 is the
// surrogate U+D800, and \xF4\x90\x80\x80 is U+110000, one past the last code point.
TEST(Utf8Text, RejectsOverlongSurrogatesAndTooLarge) {
  const struct {
    const char* bytes;
    bool valid;
  } cases[] = {
      {"\xC3\xA4", true},      {"\xF0\x9F\x98\x80", true},  {"\xC0\x80", false}, {"\xE0\x80\xAF", false},
      {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\xC3", false},     {"\x80", false}};
  for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(LineEnds, BareLfTextTakenAsCrLf) {
  const struct {
    const char* input;
    const char* expected;  // null: read as it is
  } cases[] = {
      {"a: b\n\nbody\n", "a: b\r\n\r\nbody\r\n"},
      {"a: b\n\r\nmixed\r\nlines\n", "a: b\r\n\r\nmixed\r\nlines\r\n"},  // a CR LF stays one
      {"\nleading", "\r\nleading"},
      {"a: b\r\n\nlater bare LF", nullptr},  // the first line end decides
      {"no line end", nullptr},
      {"bare\rcr\n", "bare\rcr\r\n"},
  };
  for (const auto& c : cases) {
    // No value means the input is to be used as it stands, either because its first line end is
    // already CR LF or because it has none. A lone CR does not count as a line end and is kept.
    const auto out = crlfFormOf(c.input);
    if (c.expected == nullptr) {
      EXPECT_FALSE(out.has_value()) << c.input;
    } else {
      ASSERT_TRUE(out.has_value()) << c.input;
      EXPECT_EQ(*out, c.expected) << c.input;
    }
  }
}

}  // namespace
}  // namespace kvo
