/*
 * Checks the text that reserialise() writes for a parsed message. Some tests compare it with exact
 * text, to fix what writing normalises; others parse it again and compare the two structures.
 * Multipart texts may change on the first writing, so for them the guarantee is an equal structure
 * and not equal bytes.
 */
#include "parse/message_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "parse/parsed_message.h"
#include "parse_test_text.h"
#include "parsed_structure.h"
#include "unit/parsed_text.h"

namespace kvo {
namespace {

using test::crlf;
using testing::parsedText;

using test::expectSameStructure;

TEST(MessageText, SinglePartMessageComesBackByteForByte) {
  const std::string text = test::readFixture("plain.eml");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(reserialise(parsedText(text)), text);
}

// A missing space after the colon is added, but extra spaces belong to the value and stay, as do
// the line breaks of a folded header.
TEST(MessageText, HeaderSpacingIsNormalisedToOneSpace) {
  EXPECT_EQ(reserialise(parsedText(crlf("Subject:x\nX-Two:  y\nFold: a\n\tb\n\nbody"))),
            crlf("Subject: x\nX-Two:  y\nFold: a\n\tb\n\nbody"));
}

// The empty line that ends the headers is written even if the source stopped before it. An empty
// message therefore becomes that one line, "\r\n".
TEST(MessageText, HeadersOnlyMessageGetsItsEmptyLine) {
  EXPECT_EQ(reserialise(parsedText(crlf("Subject: s\nTo: a@b\n"))), crlf("Subject: s\nTo: a@b\n\n"));
  EXPECT_EQ(reserialise(parsedText(crlf("\nbody only"))), crlf("\nbody only"));
  EXPECT_EQ(reserialise(parsedText("")), "\r\n");
}

// The header keeps its boundary "XX  " as written, but delimiters are matched and written without
// the trailing spaces. "--xx  trailing text" still opens a part, since case and the rest of the
// line do not matter, and comes out as "--XX". The fixed note takes the place of the preamble, and
// the epilogue is gone.
TEST(MessageText, MultipartIsWrittenWithTheNoteAndPlainDelimiters) {
  const std::string text = crlf(
      "Content-Type: multipart/mixed; boundary=\"XX  \"\n"
      "\n"
      "preamble\n"
      "--xx  trailing text\n"
      "Content-Type:text/plain\n"
      "\n"
      "one\n"
      "--XX\n"
      "\n"
      "two\n"
      "--XX--\n"
      "epilogue\n");
  const std::string expected = crlf("Content-Type: multipart/mixed; boundary=\"XX  \"\n\n") +
                               std::string(MIME_PREAMBLE_NOTE) +
                               crlf("\n--XX\nContent-Type: text/plain\n\none\n--XX\n\ntwo\n--XX--\n");
  EXPECT_EQ(reserialise(parsedText(text)), expected);
}

TEST(MessageText, SinglePartOfASplitBodyStaysMultipart) {
  const ParsedMessage first = parsedText(test::readFixture("single_part_multipart.eml"));
  ASSERT_EQ(first.entityCount(), 1);
  // One entity alone could also be a plain message. This flag is what tells the two apart, and it
  // must survive the round trip or the delimiters would be lost on the next writing.
  ASSERT_TRUE(first.bodyWasSplit);
  const std::string text = reserialise(first);
  EXPECT_NE(text.find("\r\n--ONE\r\nContent-Type: application/octet-stream\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n--ONE--\r\n"), std::string::npos);
  const ParsedMessage second = parsedText(text);
  expectSameStructure(first, second, "single part");
  EXPECT_TRUE(second.bodyWasSplit);
}

TEST(MessageText, WritingDoesNotChangeTheMessage) {
  ParsedMessage message = parsedText(test::readFixture("mixed_attachments.eml"));
  // A copy taken beforehand is the only way to see whether writing altered the message it was
  // given.
  const ParsedMessage before = message;
  const std::string once = reserialise(message);
  expectSameStructure(before, message, "after writing");
  EXPECT_EQ(reserialise(message), once);
}

TEST(MessageText, RoundTripsKeepTheStructure) {
  const char* fixtures[] = {
      "plain.eml",         "mixed_attachments.eml",     "alternative.eml",       "digest.eml",
      "sender_quirks.eml", "single_part_multipart.eml", "nested_early_close.eml"};
  for (const char* name : fixtures) {
    const std::string text = test::readFixture(name);
    ASSERT_FALSE(text.empty()) << name;
    const ParsedMessage first = parsedText(text);
    const std::string written = reserialise(first);
    const ParsedMessage second = parsedText(written);
    expectSameStructure(first, second, name);
    // Written text is a fixed point: writing it again changes nothing.
    EXPECT_EQ(reserialise(second), written) << name;
  }
}

TEST(MessageText, RoundTripsOfAwkwardParts) {
  // These cases cover parts that are empty, have headers only, or begin and end with empty lines,
  // a multipart with no parts, one that is never closed, and a delimiter after a lone \r. Only the
  // structure is compared, because the written text supplies regular delimiters.
  const std::string cases[] = {
      crlf("Content-Type: multipart/mixed; boundary=B\n\n--B\n--B\n\nx\n--B--"),       // an empty part
      crlf("Content-Type: multipart/mixed; boundary=B\n\n--B\nA: 1\n--B\n\n\n--B--"),  // headers only; empty
                                                                                       // line
      crlf("Content-Type: multipart/mixed; boundary=B\n\n--B\n\n\n\nlines\n\n\n--B--"),
      crlf("Content-Type: multipart/alternative; boundary=B\n\n--B\n\na\n--B\n\nb\n--B\n\nc"),
      crlf("Content-Type: multipart/mixed; boundary=B\n\n--B--"),
      crlf("Content-Type: multipart/mixed; boundary=B\n\n--B\nX:  two spaces\nY:\ttab\n\nbody\r--B--"),
  };
  for (const std::string& text : cases) {
    const ParsedMessage first = parsedText(text);
    const ParsedMessage second = parsedText(reserialise(first));
    expectSameStructure(first, second, text);
  }
}

}  // namespace
}  // namespace kvo
