/*
 * Feeds header text to decodeHeaderText and checks that the result is valid UTF-8 whatever the
 * input. A constant table pairs inputs with the exact bytes expected. The other two tests use
 * input without a fixed answer, first runs of all non-zero byte values and then random joins of
 * small pieces, and check only that the output is valid.
 */
#include "core/encoded_words.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include "core/utf8_text.h"

namespace kvo {
namespace {

// Both texts end at the first NUL, so a row cannot carry a zero byte. Some literals are split
// because a hex escape takes in every hex digit that follows: "\x9F" written directly before "en"
// would swallow the e.
struct DecodeCase {
  const char* label;
  const char* input;
  const char* expected;
};

// The examples of RFC 2047 section 8, then what real mailers send.
const DecodeCase kCases[] = {
    {"rfc example: one word", "(=?ISO-8859-1?Q?a?=)", "(a)"},
    {"rfc example: word then text", "(=?ISO-8859-1?Q?a?= b)", "(a b)"},
    {"rfc example: adjacent words", "(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)", "(ab)"},
    {"rfc example: two spaces between", "(=?ISO-8859-1?Q?a?=  =?ISO-8859-1?Q?b?=)", "(ab)"},
    {"rfc example: folded between", "(=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)", "(ab)"},
    {"rfc example: underscore is a space", "(=?ISO-8859-1?Q?a_b?=)", "(a b)"},
    {"rfc example: encoded space kept across words", "(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)", "(a b)"},
    {"rfc example: name", "=?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>", "Keith Moore <moore@cs.utk.edu>"},
    {"rfc example: latin-1 name", "=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?= <keld@dkuug.dk>",
     "Keld J\xC3\xB8rn Simonsen <keld@dkuug.dk>"},
    {"rfc example: two charsets",
     "=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?= "
     "=?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=",
     "If you can read this you understand the example."},
    {"utf-8 base64 subject", "=?utf-8?b?R3LDtsOfZW7DpG5kZXJ1bmcg4oCTIENhZsOpIMOcYmVyc2ljaHQg4piV?=",
     "Gr\xC3\xB6\xC3\x9F"
     "en\xC3\xA4nderung \xE2\x80\x93 Caf\xC3\xA9 \xC3\x9C"
     "bersicht \xE2\x98\x95"},
    {"lower-case q and charset", "=?utf-8?q?caf=c3=a9?=", "caf\xC3\xA9"},
    {"character split across two words",
     "=?UTF-8?B?w6Q=?= =?UTF-8?B?w7Y=?= =?utf-8?Q?=E2=82?= =?utf-8?Q?=AC?=", "\xC3\xA4\xC3\xB6\xE2\x82\xAC"},
    {"text between words stays", "=?utf-8?q?a?= und =?utf-8?q?b?=", "a und b"},
    {"unknown charset left as written", "=?x-unknown?q?abc?= ok", "=?x-unknown?q?abc?= ok"},
    {"bad base64 left as written", "=?utf-8?b?#####?=", "=?utf-8?b?#####?="},
    {"unknown encoding left as written", "=?utf-8?x?abc?=", "=?utf-8?x?abc?="},
    {"unterminated word left as written", "=?utf-8?q?abc", "=?utf-8?q?abc"},
    {"language after the charset", "=?utf-8*de?q?Gr=C3=BC=C3=9Fe?=",
     "Gr\xC3\xBC\xC3\x9F"
     "e"},
    {"word inside a quoted string", "\"=?utf-8?q?J=C3=BCrgen?=\" <j@m>", "\"J\xC3\xBCrgen\" <j@m>"},
    {"word glued to text", "Re:=?utf-8?q?x?=", "Re:x"},
    {"missing base64 padding", "=?utf-8?b?w6Q?=", "\xC3\xA4"},
    {"alias label", "=?latin1?q?=E9?= =?cp1252?q?=80?=", "\xC3\xA9\xE2\x82\xAC"},
    {"koi8-r", "=?koi8-r?b?8NLJ18XU?=", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {"invalid utf-8 in a word", "=?utf-8?q?a=FFb?=",
     "a\xEF\xBF\xBD"
     "b"},
    {"raw 8-bit outside words, utf-8", "Caf\xC3\xA9", "Caf\xC3\xA9"},
    {"raw 8-bit outside words, windows-1252", "Caf\xE9 \x80", "Caf\xC3\xA9 \xE2\x82\xAC"},
    {"plain text unchanged", "Hello, world", "Hello, world"},
    {"empty", "", ""},
};

// Blanks between two adjacent words vanish, but blanks around real text stay. A character may span
// words: E2 82 from one and AC from the next give a single euro sign. A word that cannot be
// decoded is kept whole.
TEST(EncodedWords, DecodesAsMailersWrite) {
  for (const auto& c : kCases) {
    const std::string out = decodeHeaderText(c.input);
    EXPECT_EQ(out, c.expected) << c.label;
    // Checked apart from the comparison, so that a row whose expected bytes are themselves
    // malformed fails too.
    EXPECT_TRUE(isValidUtf8(out)) << c.label;
  }
}

TEST(EncodedWords, ResultIsValidUtf8ForAnyBytes) {
  std::string all;
  // The counter is an int because an unsigned char could never reach 256 and the loop would not
  // end.
  for (int i = 1; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_TRUE(isValidUtf8(decodeHeaderText(all)));
  // Inside a Q word the same run brings a broken escape, as '=' is followed by '>', and a '?' that
  // does not close the word.
  EXPECT_TRUE(isValidUtf8(decodeHeaderText("=?utf-8?q?" + all + "?=")));
  EXPECT_TRUE(isValidUtf8(decodeHeaderText("=?utf-8?b?/w==?=")));
}

// Texts stitched from the pieces encoded words are made of, cut anywhere: the
// decoder must never read past a piece or hand out invalid UTF-8.
TEST(EncodedWords, StitchedPiecesNeverBreakTheDecoder) {
  // Several pieces are halves on purpose: C3 alone is an unfinished UTF-8 character, and a single
  // "a" in a UTF-16 word is half a unit.
  const char* const pieces[] = {"=?",  "?=",   "utf-8", "UTF-16", "koi8-r", "x-bad", "?q?",   "?B?",
                                "?b?", "=C3",  "=A4",   "=",      "_",      " ",     "\r\n ", "w6Q",
                                "==",  "\xC3", "\xA4",  "\xFF",   "*de",    "a",     "?",     "\x00"};
  // The fixed seed, with plain modulo instead of a library distribution, gives the same texts on
  // every run and platform.
  std::mt19937 generator(20261225);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    // Gives 0 to 11 pieces, so the empty text is tried as well.
    const int count = static_cast<int>(generator() % 12);
    for (int i = 0; i < count; ++i) {
      const char* piece = pieces[generator() % std::size(pieces)];
      // The last piece is a lone NUL, which std::string(piece) would turn into an empty string, so
      // it is built by length.
      text += piece[0] == '\0' ? std::string(1, '\0') : std::string(piece);
    }
    const std::string out = decodeHeaderText(text);
    ASSERT_TRUE(isValidUtf8(out)) << text;
  }
}

}  // namespace
}  // namespace kvo
