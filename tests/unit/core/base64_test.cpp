#include "core/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/encode_blocks.h"

namespace kvo {
namespace {

using namespace std::string_literals;

std::string randomBytes(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

std::string allByteValues() {
  std::string bytes(256, '\0');
  for (size_t i = 0; i < 256; ++i) bytes[i] = static_cast<char>(i);
  return bytes;
}

struct CodecCase {
  const char* label;
  std::string input;
  std::string expected;
};

TEST(Base64Encode, KnownValues) {
  const CodecCase cases[] = {
      {"empty", "", ""},
      {"one byte", "a", "YQ=="},
      {"two bytes", "ab", "YWI="},
      {"three bytes", "abc", "YWJj"},
      {"four bytes", "abcd", "YWJjZA=="},
      {"NUL and high bytes", "\0\xff\xfe"s, "AP/+"},
      {"highest index on every place", "\xff\xff\xff", "////"},
      {"index 62", "\xfb\xef\xbe", "++++"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeBase64(c.input), c.expected) << c.label;
    EXPECT_EQ(base64EncodedSize(c.input.size()), c.expected.size()) << c.label;
  }
}

TEST(Base64Encode, LinesHoldNineteenGroups) {
  // 57 bytes fill one line exactly; the output never ends with a line break.
  const std::string one = encodeBase64(std::string(57, 'x'));
  EXPECT_EQ(one.size(), 76u);
  EXPECT_EQ(one.find('\r'), std::string::npos);

  const std::string two = encodeBase64(std::string(58, 'x'));
  ASSERT_EQ(two.size(), 76u + 2 + 4);
  EXPECT_EQ(two.substr(0, 76), one);
  EXPECT_EQ(two.substr(76), "\r\neA==");

  // Around every boundary of the first few lines: every line but the last is
  // 76 characters, the last is 1 to 76, and the size is what the rule gives.
  for (size_t count = 1; count <= 4 * 57 + 3; ++count) {
    const std::string encoded = encodeBase64(std::string(count, '\x5a'));
    const size_t chars = (count + 2) / 3 * 4;
    ASSERT_EQ(encoded.size(), chars + 2 * ((chars - 1) / 76)) << count;
    ASSERT_EQ(base64EncodedSize(count), encoded.size()) << count;
    size_t lineStart = 0;
    for (size_t pos = encoded.find("\r\n"); pos != std::string::npos; pos = encoded.find("\r\n", lineStart)) {
      ASSERT_EQ(pos - lineStart, 76u) << count;
      lineStart = pos + 2;
    }
    const size_t last = encoded.size() - lineStart;
    ASSERT_TRUE(last >= 1 && last <= 76) << count;
  }
}

// The encoder as the rule states it, a group at a time, against which the
// line-at-a-time one is checked.
std::string groupByGroup(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    if (i != 0 && i % 57 == 0) out += "\r\n";
    const size_t rest = std::min<size_t>(3, bytes.size() - i);
    uint32_t w = 0;
    for (size_t k = 0; k < 3; ++k) w = w << 8 | (k < rest ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (size_t k = 0; k < 4; ++k) out += k <= rest ? kAlphabet[(w >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

void expectEveryLengthMatchesTheRule(const char* way) {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (size_t lines = 4; lines <= 40; lines += 9) {
    for (size_t n = 57 * lines - 8; n <= 57 * lines + 8; ++n) lengths.push_back(n);
  }
  uint32_t seed = 1;
  for (const size_t n : lengths) {
    const std::string bytes = randomBytes(n, seed++);
    const std::string expected = groupByGroup(bytes);
    ASSERT_EQ(encodeBase64(bytes), expected) << n << way;
    // Into a buffer of exactly the announced size, with guard bytes after it.
    std::string buffer(base64EncodedSize(n) + 8, '#');
    const char* end = encodeBase64Into(bytes, buffer.data());
    ASSERT_EQ(static_cast<size_t>(end - buffer.data()), expected.size()) << n << way;
    ASSERT_EQ(buffer.substr(0, expected.size()), expected) << n << way;
    ASSERT_EQ(buffer.substr(expected.size()), std::string(8, '#')) << n << way;
  }
  // Every byte value at each place of a six-byte step.
  std::string all = allByteValues() + allByteValues().substr(1) + allByteValues().substr(2);
  EXPECT_EQ(encodeBase64(all), groupByGroup(all)) << way;
}

TEST(Base64Encode, MatchesTheRuleAtEveryLengthAndWritesNoFurther) {
  // Both ways of encoding whole lines: blocks where the processor has them,
  // and the encoder's own.
  for (const bool blocks : {true, false}) {
    encode_blocks::allowBlocks(blocks);
    expectEveryLengthMatchesTheRule(blocks ? "blocks" : "own");
  }
  encode_blocks::allowBlocks(true);
}

TEST(Base64Encode, AppendKeepsWhatIsThere) {
  std::string out = "Content: ";
  appendBase64("abcd", out);
  EXPECT_EQ(out, "Content: YWJjZA==");
  appendBase64("", out);
  EXPECT_EQ(out, "Content: YWJjZA==");
}

TEST(Base64Decode, KnownValuesAndMalformedInput) {
  const CodecCase cases[] = {
      {"empty", "", ""},
      {"three bytes", "YWJj", "abc"},
      {"padded one", "YQ==", "a"},
      {"padded two", "YWI=", "ab"},
      {"unpadded two", "YWI", "ab"},
      {"unpadded one", "YQ", "a"},
      {"single stray character", "Y", ""},
      {"NUL bytes survive", "AAAA", "\0\0\0"s},
      {"high bytes", "////", "\xff\xff\xff"},
      {"CR LF between any characters", "\r\nY\r\nW\r\nJ\r\nj\r\n", "abc"},
      {"CR LF inside the second group", "YWJj\r\nYW\r\nJj", "abcabc"},
      {"two lines", "YWJj\r\nZGVm", "abcdef"},
      // A byte outside the alphabet takes a place and breaks the pairs it touches.
      {"space first", " WJj", "bc"},
      {"space second", "Y Jj", "c"},
      {"space third", "YW j", "a"},
      {"space fourth", "YWJ ", "ab"},
      {"bare LF takes a place", "YW\nJj", "a"},
      {"bare CR takes a place", "YW\rJjZA", "a\x8d\x90"},
      {"CR before CR LF", "YW\r\r\nJj", "a"},
      {"bare CR between groups", "YWJj\rYWJjYWJj", "abc\x85\x89\x8d\x85\x89"},
      {"pad in the middle ends a group", "YQ==YWJj", "aabc"},
      {"group after padding still decodes", "YQ==YQ==", "aa"},
      // After a complete group ending in "=", an incomplete group is ignored.
      {"tail after padded group", "YWI=YQ", "ab"},
      {"tail after unpadded group", "YWJjYQ", "abca"},
      {"padding counts only for the last group", "YQ==YWJjYQ", "aabca"},
      {"three tail after padded group", "YQ==YWJ", "a"},
      {"three tail with stray byte", "YW*", "a"},
      {"tail of pads", "YWJj==", "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeBase64(c.input), c.expected) << c.label;
    // Counted without decoding, then decoded into a block of exactly that size.
    const size_t size = decodedBase64Size(c.input);
    EXPECT_EQ(size, c.expected.size()) << c.label;
    std::string exact(size, '?');
    EXPECT_EQ(decodeBase64Into(c.input, exact.data(), exact.size()), size) << c.label;
    EXPECT_EQ(exact, c.expected) << c.label;
  }
}

TEST(Base64Decode, FastAndCarefulPathsAgreeAtEveryPosition) {
  // A stray byte or a line break placed at each position of a long run moves
  // the decoder between its paths; the result must follow the group rules.
  const std::string bytes = randomBytes(60, 7);
  const std::string encoded = encodeBase64(bytes);  // 80 characters, one line break
  const std::string plain = encoded.substr(0, 76) + encoded.substr(78);
  for (size_t pos = 0; pos <= plain.size(); ++pos) {
    std::string withBreak = plain;
    withBreak.insert(pos, "\r\n");
    ASSERT_EQ(decodeBase64(withBreak), bytes) << pos;
  }
  for (size_t pos = 0; pos < plain.size(); ++pos) {
    std::string damaged = plain;
    damaged[pos] = '*';
    // The group holding the damaged character loses the bytes of the pairs
    // that include it; every other byte is intact.
    const size_t group = pos / 4;
    const std::string original = bytes.substr(group * 3, 3);
    const std::string kept[] = {original.substr(1), original.substr(2), original.substr(0, 1),
                                original.substr(0, 2)};
    const std::string expected = bytes.substr(0, group * 3) + kept[pos % 4] + bytes.substr(group * 3 + 3);
    ASSERT_EQ(decodeBase64(damaged), expected) << pos;
  }
}

// The decoding rules written out plainly, one character at a time: the
// reference that the block-wise decoder must match byte for byte.
std::string decodeByTheRules(std::string_view text) {
  auto value = [](unsigned char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  std::string group;
  bool lastGroupPadded = false;
  auto flush = [&] {
    for (size_t k = 0; k + 1 < group.size(); ++k) {
      const int a = value(static_cast<unsigned char>(group[k]));
      const int b = value(static_cast<unsigned char>(group[k + 1]));
      if (a < 0 || b < 0) continue;
      const int shift = 2 * static_cast<int>(k + 1);  // 2, 4, 6
      out += static_cast<char>(((a << shift) | (b >> (6 - shift))) & 0xFF);
    }
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    group += text[i];
    if (group.size() == 4) {
      flush();
      lastGroupPadded = group[3] == '=';
      group.clear();
    }
  }
  if (!group.empty() && !lastGroupPadded) flush();
  return out;
}

// Every form of decoding gives what the rules give.
void expectTheRules(const std::string& text, int round) {
  const std::string expected = decodeByTheRules(text);
  ASSERT_EQ(decodeBase64(text), expected) << round;
  ASSERT_EQ(decodedBase64Size(text), expected.size()) << round;
  std::string exact(expected.size(), '?');
  ASSERT_EQ(decodeBase64Into(text, exact.data(), exact.size()), expected.size()) << round;
  ASSERT_EQ(exact, expected) << round;
}

TEST(Base64Decode, MatchesTheRulesOnMixedInput) {
  // Long runs of alphabet characters (where the decoder works in blocks)
  // broken by line breaks, pads, junk and truncated groups at every phase.
  const std::string pieces[] = {"\r\n", "=", "==", "\n", "\r", " ", "\x80", "-", "\0"s, "*"};
  std::mt19937 generator(11);
  const std::string alphabet = encodeBase64(randomBytes(3000, 5)).substr(0, 3000);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const size_t parts = generator() % 8;
    for (size_t p = 0; p < parts; ++p) {
      const size_t run = generator() % 150;
      const size_t from = generator() % (alphabet.size() - run);
      std::string chunk = alphabet.substr(from, run);
      chunk.erase(std::remove(chunk.begin(), chunk.end(), '\r'), chunk.end());
      chunk.erase(std::remove(chunk.begin(), chunk.end(), '\n'), chunk.end());
      text += chunk;
      if (generator() % 3 != 0) text += pieces[generator() % std::size(pieces)];
    }
    expectTheRules(text, round);
  }
  // Whole lines as encoders write them (taken a line at a time), with a
  // damage or two: a piece put in, or a character taken out.
  for (int round = 0; round < 2000; ++round) {
    std::string text = encodeBase64(randomBytes(200 + generator() % 600, static_cast<uint32_t>(round)));
    for (size_t edits = 1 + generator() % 2; edits > 0; --edits) {
      const size_t at = generator() % text.size();
      if (generator() % 2 == 0) {
        text.insert(at, pieces[generator() % std::size(pieces)]);
      } else {
        text.erase(at, 1);
      }
    }
    expectTheRules(text, round);
  }
}

TEST(Base64Decode, IntoABufferReplacesItsContent) {
  std::string out(4096, '#');
  const char* const block = out.data();
  decodeBase64("YWJj\r\nZA==", out);
  EXPECT_EQ(out, "abcd");
  EXPECT_EQ(out.data(), block);  // the capacity was large enough: no new block
  decodeBase64("", out);
  EXPECT_EQ(out, "");
}

TEST(Base64, RoundTrips) {
  const std::string values = allByteValues();
  EXPECT_EQ(decodeBase64(encodeBase64(values)), values);
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    for (size_t count : {1u, 2u, 56u, 57u, 58u, 1000u, 65537u}) {
      const std::string bytes = randomBytes(count, seed);
      ASSERT_EQ(decodeBase64(encodeBase64(bytes)), bytes) << seed << " " << count;
    }
  }
}

}  // namespace
}  // namespace kvo
