/*
 * Checks the quoted-printable encoder and decoder against fixed tables, against a slow reference
 * encoder and against each other. The tables pin single rules; prefix sweeps and seeded random
 * bytes then move those rules across the line ends and block edges. Each encoder result is also
 * compared with the size computed in advance, and the encoder that works in pieces must give the
 * same text as the one that takes the whole input. Text mode keeps CR LF as a line break, while
 * binary mode escapes both bytes, and most checks run in both modes.
 */
#include "core/quoted_printable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kvo {
namespace {

using namespace std::string_literals;

// The strings are std::string so that an input can hold a NUL byte.
struct EncodeCase {
  const char* label;
  std::string input;
  bool textMode;
  std::string expected;
};

// Gives plain text of an exact length from letters that are never escaped, so the encoded length
// equals the count until a soft break is added. The changing letters show up a byte that is lost
// or moved.
std::string letters(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

TEST(QuotedPrintableEncode, KnownValues) {
  // These lengths surround the limit of 75 characters before a soft break and 76 before a hard
  // one. With 76 letters and CR LF, text mode keeps one line, as the last letter stands right
  // before the break. In binary mode the CR becomes "=0D", so the line is cut after 75 letters and
  // the last one starts the next line.
  const std::string l73 = letters(73), l74 = letters(74), l75 = letters(75), l76 = letters(76);
  const std::string escapes26(26, '-');
  // 25 escapes of 3 characters fill a line to exactly 75, so a 26th has to go on the next line.
  const std::string escaped25 = [] {
    std::string s;
    for (int i = 0; i < 25; ++i) s += "=2D";
    return s;
  }();
  const EncodeCase cases[] = {
      {"empty", "", true, ""},
      {"space", "a b", true, "a=20b"},
      {"hyphen", "x-y", true, "x=2Dy"},
      {"equals", "=", true, "=3D"},
      {"tab and NUL", "\t\0"s, true, "=09=00"},
      {"high bytes, upper-case hex", "\x7f\x80\xab\xff", true, "=7F=80=AB=FF"},
      {"text mode keeps CR LF", "a\r\nb", true, "a\r\nb"},
      {"binary mode escapes CR LF", "a\r\nb", false, "a=0D=0Ab"},
      {"bare LF and CR in text mode", "a\nb\rc", true, "a=0Ab=0Dc"},
      {"CR before CR LF", "\r\r\n", true, "=0D\r\n"},
      {"trailing space before a break", "a \r\n", true, "a=20\r\n"},
      // Line lengths.
      {"80 letters", letters(80), true, l75 + "=\r\n" + letters(80).substr(75)},
      {"76 letters then a break", l76 + "\r\n", true, l76 + "\r\n"},
      {"76 letters then a break, binary", l76 + "\r\n", false, l75 + "=\r\n" + l76.substr(75) + "=0D=0A"},
      {"76 letters at the end", l76, true, l75 + "=\r\n" + l76.substr(75)},
      {"75 letters at the end", l75, true, l75},
      {"26 escapes", escapes26, true, escaped25 + "=\r\n=2D"},
      {"escape closing a line at 76", l73 + "-\r\nz", true, l73 + "=2D\r\nz"},
      {"escape at 73 without a break", l73 + "-", true, l73 + "=\r\n=2D"},
      {"escape at 73 before a break, binary", l73 + "-\r\n", false, l73 + "=\r\n=2D=0D=0A"},
      {"escape at 74 before a break", l74 + "-\r\n", true, l74 + "=\r\n=2D\r\n"},
      {"escape at 72 fits", letters(72) + "-x", true, letters(72) + "=2D=\r\nx"},
      {"line count restarts after a break", l75 + "\r\n" + l75, true, l75 + "\r\n" + l75},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeQuotedPrintable(c.input, c.textMode), c.expected) << c.label;
    // The size must be exact and not just an upper bound, soft breaks included.
    EXPECT_EQ(quotedPrintableEncodedSize(c.input, c.textMode), c.expected.size()) << c.label;
  }
}

TEST(QuotedPrintableEncode, WhichPrintableBytesAreEscaped) {
  // Letters, digits and the remaining punctuation pass through unchanged, the dot among them,
  // which is why dots at line starts are counted separately further down.
  const std::string escaped = "!\"#$-=@[\\]^`{|}~";
  for (int byte = 33; byte <= 126; ++byte) {
    const std::string input(1, static_cast<char>(byte));
    const std::string encoded = encodeQuotedPrintable(input);
    if (escaped.find(static_cast<char>(byte)) != std::string::npos) {
      EXPECT_EQ(encoded.size(), 3u) << byte;
      EXPECT_EQ(encoded[0], '=') << byte;
    } else {
      EXPECT_EQ(encoded, input) << byte;
    }
  }
}

// The text already in the buffer does not count toward any result here; it must merely survive
// both calls. The second call passes false, so its CR LF comes out as two escapes.
TEST(QuotedPrintableEncode, AppendKeepsWhatIsThere) {
  std::string out = "Body: ";
  appendQuotedPrintable("a=b", out);
  appendQuotedPrintable("\r\n", out, false);
  EXPECT_EQ(out, "Body: a=3Db=0D=0A");
}

// Splits encoded text at its hard and soft breaks and checks the line rule:
// a soft-broken line holds at most 75 characters before its "=" and is broken
// only when what follows would not fit (76 is allowed just before a hard
// break); a hard-broken line holds at most 76; no escape is split.
void expectLineRule(const std::string& encoded, const std::string& label) {
  ASSERT_EQ(encoded.find('\0'), std::string::npos) << label;
  size_t start = 0;
  // The test is "<=" because a text ending in CR LF leaves start equal to the size, and that last
  // empty line is examined too. After the final line start becomes size + 2, which ends the loop.
  while (start <= encoded.size()) {
    size_t end = encoded.find("\r\n", start);
    if (end == std::string::npos) end = encoded.size();
    const std::string line = encoded.substr(start, end - start);
    // Escapes end in hex digits, so a final "=" is a soft break.
    const bool soft = !line.empty() && line.back() == '=' && end != encoded.size();
    if (soft) {
      const size_t held = line.size() - 1;
      ASSERT_LE(held, 75u) << label;
      // The next unit takes 3 characters if it is an escape and 1 otherwise. If nothing follows
      // the soft break, the index equals the size and reads the string's terminating NUL, which is
      // allowed.
      const size_t next = encoded[end + 2] == '=' ? 3 : 1;
      ASSERT_GT(held + next, 75u) << label << " needless break at " << start;
      // A unit that brings the line to exactly 76 may stay when a hard break follows it, so a soft
      // break in front of it would be needless. For example, 73 held characters and a 3-character
      // escape before CR LF belong on one line.
      const bool hardBreakAfterNext = encoded.compare(end + 2 + next, 2, "\r\n") == 0;
      ASSERT_FALSE(held + next == 76 && hardBreakAfterNext) << label << " needless break at " << start;
    } else {
      ASSERT_LE(line.size(), 76u) << label;
    }
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '=' && !(soft && i + 1 == line.size())) {
        ASSERT_LE(i + 3, line.size()) << label << " split escape at " << start;
        // Together with the loop's own step this passes the "=" and its two digits.
        i += 2;
      }
    }
    start = end + 2;
  }
}

TEST(QuotedPrintableEncode, LineRuleAtEveryOffset) {
  // An escape, a plain byte and a line break after every prefix length from
  // 0 to 160 move the line end across each boundary.
  for (const bool textMode : {true, false}) {
    for (size_t prefix = 0; prefix <= 160; ++prefix) {
      // The tails put an escape at the end, an escape before a break, a plain byte before a break,
      // escapes on both sides of a break, and three escapes in a row at the moving position.
      for (const char* tail : {"-", "-\r\nab", "q\r\n", "=\r\n-", "\xff\xff\xff"}) {
        // The letters after the tail vary from none to six, so the tail is sometimes the end of
        // the input and sometimes not.
        const std::string input = letters(prefix) + tail + letters(prefix % 7);
        const std::string encoded = encodeQuotedPrintable(input, textMode);
        const std::string label = std::to_string(prefix) + (textMode ? " text" : " binary");
        expectLineRule(encoded, label);
        ASSERT_EQ(quotedPrintableEncodedSize(input, textMode), encoded.size()) << label;
        ASSERT_EQ(decodeQuotedPrintable(encoded), input) << label;
        if (!textMode) {
          // Binary output has soft breaks only: every raw CR is the one of "=" CR LF.
          for (size_t cr = encoded.find('\r'); cr != std::string::npos; cr = encoded.find('\r', cr + 1)) {
            ASSERT_TRUE(cr > 0 && encoded[cr - 1] == '=' && encoded.compare(cr, 2, "\r\n") == 0) << label;
          }
        }
      }
    }
  }
}

// The encoder as the rule states it, a byte at a time, against which the
// fast one is checked.
std::string byteByByte(const std::string& bytes, bool textMode) {
  auto escaped = [](unsigned char c) {
    return c < 33 || c > 126 ||
           std::string_view("=!\"#$-@[\\]^`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
  };
  // The index may equal the size, as it does when the last byte asks what follows it: compare then
  // sees an empty rest and reports no break. A larger index would throw, but i + 1 never goes
  // beyond the size.
  auto lineBreakAt = [&](size_t i) { return textMode && bytes.compare(i, 2, "\r\n") == 0; };
  std::string out;
  size_t length = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (lineBreakAt(i)) {
      out += "\r\n";
      length = 0;
      // Steps over the LF; the loop's own step has accounted for the CR.
      ++i;
      continue;
    }
    // Without the unsigned type a byte from 0x80 up could be negative, and the shift below would
    // then index outside the digit table.
    const auto c = static_cast<unsigned char>(bytes[i]);
    const size_t width = escaped(c) ? 3 : 1;
    // At length 73 an escape makes 76, which fits only right before a hard break. At length 74 it
    // makes 77 and always moves to a new line.
    if (length + width > 75 && !(length + width == 76 && lineBreakAt(i + 1))) {
      out += "=\r\n";
      length = 0;
    }
    if (width == 3) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '=';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
    length += width;
  }
  return out;
}

// The first line has no CR LF before it, so it is looked at on its own. Lines begun by a soft
// break count like those begun by a hard one.
size_t linesStartingWithADot(const std::string& encoded) {
  size_t dots = encoded.starts_with('.') ? 1 : 0;
  for (size_t at = encoded.find("\r\n."); at != std::string::npos; at = encoded.find("\r\n.", at + 1)) ++dots;
  return dots;
}

TEST(QuotedPrintableEncode, MatchesTheRuleWholeAndInPieces) {
  // Random text from bytes that make the rule's cases: hard breaks, bare CR
  // and LF, trailing white space, "=" and "." at a line start, runs of
  // escapes and long runs of plain letters.
  std::mt19937 generator(16);
  // The many copies of "a" make plain letters the most likely choice, which lets lines grow
  // between the special bytes. The fixed seed above gives the same inputs on each run.
  const std::string alphabet = "aaaaaaaaaaaaaaaaaaaaaaaabc \t=.\r\n\r\n\r\xff-";
  std::vector<std::string> inputs;
  // Each length from 0 to 200 gives two inputs, one drawn from the alphabet and one of arbitrary
  // bytes.
  for (size_t n = 0; n <= 200; ++n) {
    std::string bytes(n, '\0');
    for (char& byte : bytes) byte = alphabet[generator() % alphabet.size()];
    inputs.push_back(bytes);
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    inputs.push_back(bytes);
  }
  for (size_t n : {size_t{1000}, size_t{5000}}) {
    std::string bytes(n, '\0');
    // About one byte in 40 comes from the alphabet and the others are "p", so long plain runs
    // reach the line limit with a special byte now and then.
    for (char& byte : bytes) byte = generator() % 40 == 0 ? alphabet[generator() % alphabet.size()] : 'p';
    inputs.push_back(bytes);
  }
  for (const std::string& bytes : inputs) {
    for (const bool textMode : {true, false}) {
      const std::string label = std::to_string(bytes.size()) + (textMode ? " text" : " binary");
      const std::string expected = byteByByte(bytes, textMode);
      ASSERT_EQ(encodeQuotedPrintable(bytes, textMode), expected) << label;
      ASSERT_EQ(quotedPrintableEncodedSize(bytes, textMode), expected.size()) << label;
      const QuotedPrintableCount count = countQuotedPrintable(bytes, textMode, true);
      ASSERT_EQ(count.size, expected.size()) << label;
      ASSERT_EQ(count.lineStartDots, linesStartingWithADot(expected)) << label;

      // In pieces, each into a buffer of the room asked for, with guard
      // bytes after it that must stay as they are.
      for (const size_t piece : {size_t{1}, size_t{3}, size_t{76}, size_t{150}}) {
        // One encoder serves the whole input, since it has to remember how full the current line
        // is from one piece to the next. A new one for each piece would restart the count and put
        // the soft breaks elsewhere.
        QuotedPrintableEncoder encoder(textMode);
        std::string joined;
        size_t from = 0;
        while (from < bytes.size()) {
          // For the last piece this can lie beyond the end of the input, and the encoder has to
          // stop at the end by itself.
          const size_t upTo = from + piece;
          std::string buffer(QuotedPrintableEncoder::roomFor(piece) + 8, '#');
          const char* end = encoder.encodeInto(bytes, from, upTo, buffer.data());
          const auto written = static_cast<size_t>(end - buffer.data());
          ASSERT_EQ(buffer.substr(buffer.size() - 8), std::string(8, '#')) << label << " piece " << piece;
          // The call moves from forward. It may go one byte past upTo, which lets a CR LF pair
          // that straddles the end of a piece be taken whole.
          ASSERT_TRUE(from == std::min(upTo, bytes.size()) || from == upTo + 1) << label;
          joined.append(buffer, 0, written);
        }
        ASSERT_EQ(joined, expected) << label << " piece " << piece;
      }
    }
  }
}

struct DecodeCase {
  const char* label;
  std::string input;
  std::string expected;
};

// Malformed input is never an error. A "=" that starts neither an escape nor a soft break stays as
// it is, a lone hex digit counts as the whole value, so "=4G" gives the byte 04 and then G, and
// unescaped bytes that are not allowed are dropped.
TEST(QuotedPrintableDecode, KnownValuesAndMalformedInput) {
  const DecodeCase cases[] = {
      {"empty", "", ""},
      {"escape", "=41", "A"},
      {"lower-case hex", "=3d=a1", "=\xa1"},
      {"escaped NUL", "a=00b", "a\0b"s},
      {"one hex digit", "=4G", "\x04G"},
      {"one hex digit at the end", "=4", "\x04"},
      {"one hex digit before a break", "=F\r\n", "\x0f\r\n"},
      {"soft break", "=\r\n", ""},
      {"soft break joins lines", "ab=\r\ncd", "abcd"},
      {"equals at the end", "ab=", "ab="},
      {"equals and a non-hex byte", "=G1", "=G1"},
      {"two equals", "==41", "==41"},
      {"equals and a bare CR", "=\rx", "=\rx"},
      {"equals and CR at the end", "=\r", "=\r"},
      {"equals and a bare LF", "=\nx", "=\nx"},
      {"equals and a space before a break", "= \r\n", "= \r\n"},
      {"hard break", "a\r\nb", "a\r\nb"},
      {"white space before a break stays", "a \t\r\n", "a \t\r\n"},
      {"bare LF dropped", "a\nb", "ab"},
      {"bare CR dropped", "a\rb\r", "ab"},
      {"CR before CR LF", "\r\r\n", "\r\n"},
      {"control and high bytes dropped", "a\x01\x7f\x80\xff\0b"s, "ab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeQuotedPrintable(c.input), c.expected) << c.label;
    // Behind a run of plain bytes of any length (where the decoder works in
    // blocks), and again after a byte that no rule joins to what precedes
    // it, each case decodes the same.
    for (size_t run = 1; run <= 40; ++run) {
      // The run letter can itself be a hex digit, as at run 26, which gives "a". The "x" further
      // down is needed for that reason: "=4" followed directly by "a" would decode as the single
      // escape "=4a".
      const std::string plain(run, static_cast<char>('a' + run % 26));
      ASSERT_EQ(decodeQuotedPrintable(plain + c.input), plain + c.expected) << c.label << " " << run;
      ASSERT_EQ(decodeQuotedPrintable(plain + c.input + "x" + plain + c.input),
                plain + c.expected + "x" + plain + c.expected)
          << c.label << " " << run;
    }
  }
}

TEST(QuotedPrintableDecode, IntoABufferReplacesItsContent) {
  // The content is much longer than the result, so a decoder that appended, or failed to cut the
  // string to its new length, would leave "#" behind.
  std::string out(4096, '#');
  const char* const block = out.data();
  decodeQuotedPrintable("a=3Db=\r\nc", out);
  EXPECT_EQ(out, "a=bc");
  EXPECT_EQ(out.data(), block);  // the capacity was large enough: no new block
  decodeQuotedPrintable("", out);
  EXPECT_EQ(out, "");
}

TEST(QuotedPrintable, RoundTrips) {
  std::string all(256, '\0');
  // In rising order LF (10) comes before CR (13) and they are not neighbours, so no hard break
  // arises and both bytes are escaped even in text mode.
  for (size_t i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
  for (const bool textMode : {true, false}) {
    EXPECT_EQ(decodeQuotedPrintable(encodeQuotedPrintable(all, textMode)), all) << textMode;
  }

  // Random bytes, and random text rich in line breaks, spaces and escapes.
  std::mt19937 generator(2024);
  const std::string alphabet = "abc xyz-=\t\r\n\r\n.,\xe9";
  for (int round = 0; round < 40; ++round) {
    // The length runs from 1 to 3000, enough for many lines in one text.
    std::string bytes(1 + generator() % 3000, '\0');
    const bool text = round % 2 == 0;
    for (char& byte : bytes) {
      byte = text ? alphabet[generator() % alphabet.size()] : static_cast<char>(generator() & 0xFF);
    }
    for (const bool textMode : {true, false}) {
      const std::string encoded = encodeQuotedPrintable(bytes, textMode);
      expectLineRule(encoded, "round " + std::to_string(round));
      ASSERT_EQ(decodeQuotedPrintable(encoded), bytes) << round << " " << textMode;
    }
  }
}

}  // namespace
}  // namespace kvo
