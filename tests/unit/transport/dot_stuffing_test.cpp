// Dot-stuffing for SMTP DATA and dot-unstuffing of POP3 replies, each fed
// its fixtures whole, split at every position, byte by byte, and (stuffing)
// handed out in blocks of every small size.
#include "transport/dot_stuffing.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "transport/dot_unstuffing.h"

namespace kvo {
namespace {

struct StuffCase {
  const char* label;
  std::string text;
  std::string wire;  // with the ending
};

const std::vector<StuffCase>& stuffCases() {
  static const std::vector<StuffCase> cases = {
      {"dot line in the body", "Subject: x\r\n\r\n.hidden\r\n", "Subject: x\r\n\r\n..hidden\r\n.\r\n"},
      {"first character is not examined", ".first\r\n", ".first\r\n.\r\n"},
      {"a lone dot line", "a\r\n.\r\n", "a\r\n..\r\n.\r\n"},
      {"two dots", "a\r\n..\r\n", "a\r\n...\r\n.\r\n"},
      {"dot lines in a row", "a\r\n.\r\n.\r\n.x", "a\r\n..\r\n..\r\n..x\r\n.\r\n"},
      {"no final line end", "no final line end", "no final line end\r\n.\r\n"},
      {"empty text", "", "\r\n.\r\n"},
      {"only a line end", "\r\n", "\r\n.\r\n"},
      // Bare line ends go out as CR LF, and a dot after them is doubled: sent
      // as they are, some servers end the data at "LF . CR LF".
      {"bare LF becomes a line end", "a\n.b\r\n", "a\r\n..b\r\n.\r\n"},
      {"bare CR becomes a line end", "a\r.b\r\n", "a\r\n..b\r\n.\r\n"},
      {"LF dot CR LF inside the text", "x\n.\r\nMAIL FROM:<e@x>\r\n", "x\r\n..\r\nMAIL FROM:<e@x>\r\n.\r\n"},
      {"CR dot CR", "x\r.\ry", "x\r\n..\r\ny\r\n.\r\n"},
      {"LF CR pair is two line ends", "x\n\r.y", "x\r\n\r\n..y\r\n.\r\n"},
      {"ends with a bare LF", "x\n", "x\r\n.\r\n"},
      {"ends with CR", "x\r\n.\r", "x\r\n..\r\n.\r\n"},
      {"CR CR LF dot", "x\r\r\n.y\r\n", "x\r\n\r\n..y\r\n.\r\n"},
  };
  return cases;
}

std::string stuffInPieces(const std::string& text, const std::vector<size_t>& cuts) {
  DotStuffer stuffer;
  std::string out;
  size_t from = 0;
  for (size_t cut : cuts) {
    if (cut < from) continue;
    const std::string_view piece = std::string_view(text).substr(from, cut - from);
    EXPECT_EQ(stuffer.feed(piece, out, SIZE_MAX), piece.size());
    from = cut;
  }
  out.append(stuffer.ending());
  return out;
}

std::string drain(OutgoingText& text, size_t block) {
  std::string all;
  std::string scratch;
  size_t left = text.size();
  while (left > 0) {
    const std::string_view chunk = text.next(std::min(block, left), scratch);
    EXPECT_EQ(chunk.size(), std::min(block, left)) << "block " << block;
    if (chunk.empty()) break;
    all.append(chunk);
    left -= chunk.size();
  }
  return all;
}

TEST(DotStuffing, Fixtures) {
  for (const auto& c : stuffCases()) {
    EXPECT_EQ(DotStuffer::stuffedSize(c.text), c.wire.size()) << c.label;
    StuffedText text(c.text);
    EXPECT_EQ(drain(text, 32768), c.wire) << c.label;
  }
}

TEST(DotStuffing, SplitAtEveryPositionAndByteByByte) {
  for (const auto& c : stuffCases()) {
    for (size_t at = 0; at <= c.text.size(); ++at) {
      EXPECT_EQ(stuffInPieces(c.text, {at, c.text.size()}), c.wire) << c.label << ", split at " << at;
    }
    std::vector<size_t> everyByte;
    for (size_t at = 1; at <= c.text.size(); ++at) everyByte.push_back(at);
    EXPECT_EQ(stuffInPieces(c.text, everyByte), c.wire) << c.label << ", byte by byte";
  }
}

// Output blocks of every small size: a doubled dot or the ending split over
// two blocks must come out whole.
TEST(DotStuffing, EveryBlockSize) {
  for (const auto& c : stuffCases()) {
    for (size_t block = 1; block <= c.wire.size(); ++block) {
      StuffedText text(c.text);
      EXPECT_EQ(drain(text, block), c.wire) << c.label << ", blocks of " << block;
    }
  }
}

// A laid-out text stuffed as it is encoded goes out as its whole text would,
// in blocks of any size, and announces its size right.
TEST(DotStuffing, LaidOutTextAsItsWholeText) {
  std::string lines;
  for (int i = 0; lines.size() < 150000; ++i) lines += i % 4 == 0 ? ".dotted line\r\n" : "plain line\r\n";
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i % 251);
  // Lines far longer than a search stretch, with bare LFs and dots.
  const std::string longLines =
      std::string(1500, 'x') + "\n." + std::string(700, 'y') + "\r" + std::string(513, 'z');
  for (bool endsWithText : {false, true}) {
    PlannedText plan;
    plan.put("Subject: s\r\n\r\n.");
    plan.view(lines);
    // Bare line ends, also where a piece ends and the next begins.
    plan.view("bare\nLF, bare\rCR\n.dot after LF\r");
    plan.view("\n.after a CR LF cut in two\r");
    plan.base64(std::string_view(bytes).substr(0, 100));
    plan.view("\r\r\n");
    plan.view(longLines);
    plan.quotedPrintable(lines, true);
    plan.put("\r\n");
    plan.base64(bytes);
    if (endsWithText) plan.view(".last\r\n");
    const std::string whole = plan.joined();
    for (size_t block : {size_t{1000}, size_t{32768}, size_t{65536}}) {
      StuffedPlan stuffed(plan);
      StuffedText reference(whole);
      EXPECT_EQ(stuffed.size(), reference.size()) << block;
      const std::string wire = drain(stuffed, block);
      EXPECT_EQ(wire.size(), stuffed.size()) << block;
      EXPECT_TRUE(wire == drain(reference, block)) << block;
    }
  }
}

struct UnstuffCase {
  const char* label;
  std::string wire;
  std::string text;
};

const std::vector<UnstuffCase>& unstuffCases() {
  static const std::vector<UnstuffCase> cases = {
      {"two dots become one", "..x\r\n", ".x\r\n"},
      {"three dots become two", "...\r\n", "..\r\n"},
      {"dot line after a line", "a\r\n..b\r\n", "a\r\n.b\r\n"},
      {"several in a row", "..\r\n..\r\n..a\r\n", ".\r\n.\r\n.a\r\n"},
      {"bare LF is no line end", "a\n.b\r\n", "a\n.b\r\n"},
      {"dot inside a line stays", "x.y\r\n.z", "x.y\r\nz"},
      {"no dots", "Subject: s\r\n\r\nbody\r\n", "Subject: s\r\n\r\nbody\r\n"},
      {"empty", "", ""},
  };
  return cases;
}

std::string unstuffInPieces(const std::string& wire, const std::vector<size_t>& cuts) {
  DotUnstuffer unstuffer;
  std::string out(wire.size(), '\0');
  size_t written = 0;
  size_t from = 0;
  for (size_t cut : cuts) {
    if (cut < from) continue;
    written += unstuffer.feed(std::string_view(wire).substr(from, cut - from), out.data() + written);
    from = cut;
  }
  out.resize(written);
  return out;
}

TEST(DotUnstuffing, FixturesInPlace) {
  for (const auto& c : unstuffCases()) {
    std::string buffer = c.wire;
    buffer.resize(DotUnstuffer().feed(buffer, buffer.data()));
    EXPECT_EQ(buffer, c.text) << c.label;
  }
}

TEST(DotUnstuffing, SplitAtEveryPositionAndByteByByte) {
  for (const auto& c : unstuffCases()) {
    for (size_t at = 0; at <= c.wire.size(); ++at) {
      EXPECT_EQ(unstuffInPieces(c.wire, {at, c.wire.size()}), c.text) << c.label << ", split at " << at;
    }
    std::vector<size_t> everyByte;
    for (size_t at = 1; at <= c.wire.size(); ++at) everyByte.push_back(at);
    EXPECT_EQ(unstuffInPieces(c.wire, everyByte), c.text) << c.label << ", byte by byte";
  }
}

// What one side stuffs the other gets back, for texts dense with the bytes
// that matter.
TEST(DotStuffing, RoundTripThroughUnstuffing) {
  std::mt19937 random(7);
  const char alphabet[] = {'.', '.', '\r', '\n', 'a'};
  for (int round = 0; round < 300; ++round) {
    std::string text = "H";  // a message text starts with a header line
    const size_t length = random() % 60;
    for (size_t i = 0; i < length; ++i) text.push_back(alphabet[random() % sizeof alphabet]);
    text += "\r\n";
    StuffedText stuffed(text);
    std::string wire = drain(stuffed, 5);
    // The server drops the end mark ".\r\n" and keeps the last CR LF.
    ASSERT_GE(wire.size(), 3u);
    wire.resize(wire.size() - 3);
    wire.resize(DotUnstuffer().feed(wire, wire.data()));
    // Every line end arrives as CR LF.
    std::string normal;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' || text[i] == '\n') {
        normal += "\r\n";
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      } else {
        normal += text[i];
      }
    }
    EXPECT_EQ(wire, normal);
  }
}

// The stuffing rules written out byte by byte, as a reference.
std::string referenceWire(std::string_view text) {
  std::string out;
  bool lineStart = false;  // the first character is not examined
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lineStart = true;
    } else {
      if (c == '.' && lineStart) out += '.';
      out += c;
      lineStart = false;
    }
  }
  return out + (lineStart ? ".\r\n" : "\r\n.\r\n");
}

// Long runs go through a scan that takes many bytes at a step; each byte
// that matters, at every place within and across those steps, is still seen,
// and the unstuffer, which jumps from dot to dot, gives the text back.
TEST(DotStuffing, BytesThatMatterAtEveryPlaceInLongRuns) {
  const char* const specials[] = {"\r\n", "\n",        "\r", "\r\n.",  "\n.",
                                  "\r.",  "\r\n\r\n.", ".",  "\r\r\n", "\r\n..\r\n"};
  for (const char* special : specials) {
    for (size_t at = 0; at <= 40; ++at) {
      const std::string text = "H" + std::string(at, 'a') + special + std::string(50, 'b') + special +
                               std::string(33, 'c') + "\r\n" + std::string(20, 'd');
      const std::string expected = referenceWire(text);
      StuffedText whole(text);
      EXPECT_EQ(whole.size(), expected.size()) << special << " at " << at;
      EXPECT_EQ(drain(whole, 32768), expected) << special << " at " << at;
      StuffedText inBlocks(text);
      EXPECT_EQ(drain(inBlocks, 7), expected) << special << " at " << at;
      EXPECT_EQ(stuffInPieces(text, {at + 2, text.size()}), expected) << special << " at " << at;

      // Through the unstuffer, cut in two at every place: each dot that
      // begins a line of the wire is gone, nothing else.
      const std::string wire = expected.substr(0, expected.size() - 3);
      std::string unstuffed;
      for (size_t i = 0; i < wire.size(); ++i) {
        const bool lineStart = i == 0 || (i >= 2 && wire[i - 2] == '\r' && wire[i - 1] == '\n');
        if (!(lineStart && wire[i] == '.')) unstuffed += wire[i];
      }
      std::string back;
      for (size_t cut = 0; cut <= wire.size(); ++cut) {
        DotUnstuffer unstuffer;
        back.assign(wire.size(), '\0');
        size_t written = unstuffer.feed(std::string_view(wire).substr(0, cut), back.data());
        written += unstuffer.feed(std::string_view(wire).substr(cut), back.data() + written);
        back.resize(written);
        ASSERT_EQ(back, unstuffed) << special << " at " << at << ", cut at " << cut;
      }
    }
  }
}

}  // namespace
}  // namespace kvo
