// The laid-out text read in chunks gives exactly what encoding each content
// whole gives, wherever the chunk edges fall; its size is that of the text.
#include "compose/planned_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/base64.h"
#include "core/quoted_printable.h"

namespace kvo {
namespace {

// Contents whose sizes and line breaks fall around the reader's chunk and
// piece edges: CR LF pairs straddling them, long lines, escapes, dots.
std::vector<std::string> contents() {
  std::vector<std::string> out;
  // Sizes 56, 57 and 58 sit around the 57 bytes that fill one 76-character base64 line, and 47880
  // is 840 times 57. Size 0 gives two empty contents.
  for (size_t size : {size_t{0}, size_t{1}, size_t{56}, size_t{57}, size_t{58}, size_t{16383}, size_t{16384},
                      size_t{16385}, size_t{47879}, size_t{47880}, size_t{47881}, size_t{200003}}) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 131 + i / 7) & 0xFF);
    out.push_back(bytes);
    std::string lines;
    for (size_t i = 0; lines.size() < size; ++i) {
      // The first line is ".dot " with no x and one more space before its break, the second "text
      // = x". So dots open lines, equals signs need escaping and some lines end in a space.
      lines += i % 3 == 0 ? ".dot " : "text = ";
      lines.append(i % 50, 'x');
      lines += i % 11 == 0 ? " \r\n" : "\r\n";
    }
    // The loop stops at or past the wanted size, so this cut can leave a last line without its
    // break, or a CR without its LF. Size 1 leaves a single dot.
    lines.resize(size);
    out.push_back(lines);
  }
  // A CR LF pair right across the quoted-printable piece edge.
  std::string straddle(16383, 'a');
  // After 16383 letters the CR lands at offset 16383 and the LF at 16384.
  straddle += "\r\n.next line\r\n";
  out.push_back(straddle);
  return out;
}

TEST(PlannedText, ChunksGiveTheWholeEncodingAndTheMeasureFits) {
  for (const std::string& content : contents()) {
    PlannedText plan;
    plan.put("Header: x\r\n\r\n");
    plan.base64(content);
    plan.put("\r\n--b\r\n");
    plan.quotedPrintable(content, true);
    plan.put("\r\n--b\r\n");
    plan.quotedPrintable(content, false);
    plan.put("\r\n");
    plan.view(content);
    // The plan takes over a copy, since the content is still needed below for the expected text.
    std::string owned = content;
    plan.own(std::move(owned));
    const std::string expected = "Header: x\r\n\r\n" + encodeBase64(content) + "\r\n--b\r\n" +
                                 encodeQuotedPrintable(content, true) + "\r\n--b\r\n" +
                                 encodeQuotedPrintable(content, false) + "\r\n" + content + content;

    std::string read;
    PlannedText::Reader reader(plan);
    size_t chunks = 0;
    // An empty chunk ends the loop, so one handed out too early would cut the text short and fail
    // the checks below.
    for (std::string_view chunk = reader.next(); !chunk.empty(); chunk = reader.next()) {
      EXPECT_LE(chunk.size(), PlannedText::kChunk + 2) << content.size();
      read += chunk;
      ++chunks;
    }
    EXPECT_TRUE(reader.done());
    EXPECT_EQ(reader.handedOut(), read.size());
    ASSERT_EQ(read.size(), expected.size()) << content.size();
    // Compared as a plain condition, so that a failure does not print two texts of many kilobytes.
    EXPECT_TRUE(read == expected) << content.size();
    EXPECT_EQ(plan.joined(), expected);

    EXPECT_EQ(plan.size(), expected.size()) << content.size();
    EXPECT_LE(plan.size(), plan.sizeBound());
    if (content.size() > 100000) {
      EXPECT_GT(chunks, 8u);
    }
  }
}

TEST(PlannedText, EveryChunkSizeGivesTheSameText) {
  for (const std::string& content : contents()) {
    PlannedText plan;
    plan.put("H: x\r\n\r\n");
    plan.base64(content);
    plan.put("\r\n");
    plan.quotedPrintable(content, true);
    plan.put("\r\n");
    plan.quotedPrintable(content, false);
    // The test above holds joined() to the whole encoders, so here it can serve as the reference.
    const std::string expected = plan.joined();
    // Size 0 is under the least chunk, so the limit below rests on kLeastChunk; 100000 allows
    // pieces of up to 100002 bytes.
    for (const size_t chunk : {size_t{0}, PlannedText::kLeastChunk + 1, size_t{100000}, size_t{262144}}) {
      std::string read;
      PlannedText::Reader reader(plan, chunk);
      for (std::string_view piece = reader.next(); !piece.empty(); piece = reader.next()) {
        EXPECT_LE(piece.size(), std::max(chunk, PlannedText::kLeastChunk) + 2) << chunk;
        read += piece;
      }
      ASSERT_EQ(read.size(), expected.size()) << content.size() << " chunk " << chunk;
      EXPECT_TRUE(read == expected) << content.size() << " chunk " << chunk;
    }
  }
}

TEST(PlannedText, GoingBackToAMarkDropsWhatFollows) {
  PlannedText plan;
  plan.put("kept ");
  const PlannedText::Mark mark = plan.mark();
  plan.put("dropped");
  plan.base64("abc");
  plan.own(std::string("owned"));
  plan.truncate(mark);
  // Text put after the truncation must follow the kept piece directly.
  plan.put("then");
  EXPECT_EQ(plan.joined(), "kept then");
}

}  // namespace
}  // namespace kvo
