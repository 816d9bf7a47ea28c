// Message text as a Linux disk holds it (LF line ends) reads as its CR LF copy
// does, and every message keeps the bytes it was made from.
#include "parse/received_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/line_ends.h"
#include "parse/header_access.h"
#include "parse/message_access.h"
#include "parse/message_files.h"
#include "parse/message_text.h"
#include "parse/utf8_access.h"

namespace kvo {
namespace {

std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(KVO_TEST_DATA) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string withoutCr(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  }
  return out;
}

ParsedMessage received(std::string text) {
  ParsedMessage message;
  parseReceivedText(message, std::move(text));
  return message;
}

// The fixtures are CR LF files without bare LFs; their LF copies must give the same message.
TEST(ReceivedText, LfCopyParsesAsTheCrLfOriginal) {
  for (const char* name : {"access/alternative.eml", "access/digest.eml", "access/forwarded.eml",
                           "access/mixed_nested.eml", "parse/mixed_attachments.eml", "parse/plain.eml"}) {
    const std::string crlf = readFixture(name);
    ASSERT_NE(crlf.find("\r\n"), std::string::npos) << name;
    const std::string lf = withoutCr(crlf);
    ParsedMessage a = received(crlf);
    ParsedMessage b = received(lf);
    EXPECT_FALSE(a.readFromLfText) << name;
    EXPECT_TRUE(b.readFromLfText) << name;
    EXPECT_EQ(a.headers, b.headers) << name;
    EXPECT_EQ(a.bodyIndexes, b.bodyIndexes) << name;
    EXPECT_EQ(a.attachmentIndexes, b.attachmentIndexes) << name;
    EXPECT_EQ(a.encapsulatedIndexes, b.encapsulatedIndexes) << name;
    ASSERT_EQ(a.entityCount(), b.entityCount()) << name;
    for (int32_t i = 0; i < a.entityCount(); ++i) {
      EXPECT_EQ(a.parts[static_cast<size_t>(i)].headers, b.parts[static_cast<size_t>(i)].headers) << name;
      EXPECT_EQ(a.parts[static_cast<size_t>(i)].bodyText, b.parts[static_cast<size_t>(i)].bodyText) << name;
    }
    EXPECT_EQ(reserialise(a), reserialise(b)) << name;
    // Each gives back its own bytes; the LF text is held once, in the form it was read in.
    ASSERT_TRUE(a.receivedText && b.receivedText);
    std::string scratch;
    EXPECT_EQ(receivedBytes(a, scratch), crlf) << name;
    EXPECT_EQ(receivedBytes(b, scratch), lf) << name;
    EXPECT_FALSE(a.receivedInCrLfForm) << name;
    EXPECT_TRUE(b.receivedInCrLfForm) << name;
    EXPECT_EQ(*b.receivedText, crlf) << name;
  }
}

// A text with bare LFs and CR LFs both cannot be told from its CR LF form, so
// it is kept as it came; lone CRs survive either way.
TEST(ReceivedText, BytesComeBackExactlyWhateverTheLineEnds) {
  const std::string mixed = "Subject: mixed\nX-A: b\r\n\nline\r\nnext\n";
  const std::string loneCr = "Subject: cr\n\nbefore\rafter\n\rend";
  for (const std::string& text : {mixed, loneCr, std::string("Subject: crlf\r\n\r\nbody\r\n")}) {
    ParsedMessage message = received(text);
    std::string scratch;
    EXPECT_EQ(receivedBytes(message, scratch), text);
    EXPECT_EQ(message.receivedInCrLfForm, text != mixed && firstLineEndIsBareLf(text));
  }
}

// A large LF file (read into a block of its own) is turned into its CR LF
// form in steps while the block is given back: the parse and the bytes are
// those of the small path.
TEST(ReceivedText, LargeLfBlockReadsAsItsCrLfForm) {
  std::string lf = "Subject: large\nContent-Type: text/plain\n\n";
  for (int line = 0; lf.size() < (size_t{9} << 20); ++line)
    lf += "line " + std::to_string(line) + " of the body\n";
  lf += "no line end at the end";
  auto block = std::make_unique<char[]>(lf.size());
  std::memcpy(block.get(), lf.data(), lf.size());
  ParsedMessage fromBlock;
  parseReceivedText(fromBlock, std::move(block), lf.size());
  ParsedMessage fromCrLf = received(*crlfFormOf(lf));
  EXPECT_TRUE(fromBlock.receivedInCrLfForm);
  EXPECT_EQ(fromBlock.headers, fromCrLf.headers);
  ASSERT_EQ(fromBlock.entityCount(), 1);
  EXPECT_TRUE(fromBlock.parts[0].bodyText == fromCrLf.parts[0].bodyText);
  std::string scratch;
  EXPECT_TRUE(receivedBytes(fromBlock, scratch) == lf);
}

// Saving the bytes of an LF text held in CR LF form converts it block by
// block: a CR LF of the held form that a block edge would cut (here one at
// each power of two from 64 KB) is still one LF, and lone CRs stay.
TEST(ReceivedText, SavedBytesOfALargeLfTextAreTheFileItWas) {
  std::string text = "Subject: large\n\n";
  size_t heldSize = text.size() + 2;  // both LFs held as CR LF
  auto addLine = [&](size_t letters) {
    text.append(letters, 'a');
    text += '\n';
    heldSize += letters + 2;
  };
  for (const size_t edge : {size_t{1} << 16, size_t{1} << 17, size_t{1} << 18, size_t{1} << 19}) {
    while (heldSize + 200 < edge) addLine(70);
    addLine(edge - 1 - heldSize);  // its CR just before the edge, its LF on it
  }
  addLine(70);
  text += "a lone CR\r, and the end";
  ParsedMessage message = received(text);
  ASSERT_TRUE(message.receivedInCrLfForm);
  const std::string path = (std::filesystem::temp_directory_path() / "kvo_received_lf.eml").string();
  std::filesystem::remove(path);
  ASSERT_TRUE(saveReceivedText(message, path.c_str(), false));
  std::string saved;
  {
    std::ifstream in(path, std::ios::binary);  // closed before the file goes: Windows would refuse
    saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(path);
  EXPECT_EQ(saved.size(), text.size());
  EXPECT_TRUE(saved == text);
}

TEST(ReceivedText, EnclosedMessageKeepsItsBytesInTheOuterConvention) {
  const std::string crlf = readFixture("access/forwarded.eml");
  const std::string twoDeep =
      "Subject: outer\r\nContent-Type: message/rfc822\r\n\r\n"
      "Subject: middle\r\nContent-Type: message/rfc822\r\n\r\n"
      "Subject: inner\r\n\r\nbody\r\n";
  for (const std::string& text : {crlf, withoutCr(crlf), twoDeep, withoutCr(twoDeep)}) {
    ParsedMessage outer = received(text);
    ASSERT_GT(outer.encapsulatedCount(), 0);
    auto inner = encapsulatedMessage(outer, 0);
    ASSERT_NE(inner, nullptr);
    ASSERT_TRUE(inner->receivedText);
    // The enclosed bytes stand in the outer text as they are.
    std::string scratch;
    EXPECT_NE(text.find(receivedBytes(*inner, scratch)), std::string::npos);
    EXPECT_FALSE(inner->receivedText->empty());
    // One level further down, too.
    if (text.find("middle") != std::string::npos) {
      ASSERT_GT(inner->encapsulatedCount(), 0);
      auto innermost = encapsulatedMessage(*inner, 0);
      ASSERT_NE(innermost, nullptr);
      EXPECT_NE(text.find(receivedBytes(*innermost, scratch)), std::string::npos);
    }
  }
}

TEST(ReceivedText, CrLfTextWithALaterBareLfIsReadByteForByte) {
  const std::string text = "Subject: a\r\n\r\nline one\nline two\r\n";
  ParsedMessage message = received(text);
  EXPECT_FALSE(message.readFromLfText);
  ASSERT_EQ(message.entityCount(), 1);
  EXPECT_EQ(message.parts[0].bodyText, "line one\nline two\r\n");
}

TEST(ReceivedText, LoadedLfFileGivesItsSubjectAndNames) {
  const auto path = std::filesystem::temp_directory_path() / "kvo-received-text-test.eml";
  {
    std::ofstream out(path, std::ios::binary);
    out << "From: =?utf-8?q?J=C3=BCrgen?= <j@example.org>\n"
           "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\n"
           " aus Köln\n"
           "\n"
           "body\n";
  }
  ParsedMessage message;
  ASSERT_TRUE(loadMessage(message, path.string().c_str()));
  std::filesystem::remove(path);
  EXPECT_EQ(subjectUtf8(message),
            "Gr\xC3\xBC\xC3\x9F"
            "e aus K\xC3\xB6ln");
  const AddressPair* from = mailboxAt(message, 1, false, 0);
  ASSERT_NE(from, nullptr);
  EXPECT_EQ(from->address, "j@example.org");
  ASSERT_EQ(message.entityCount(), 1);
  EXPECT_EQ(decodedBody(message.parts[0]), "body\r\n");
}

}  // namespace
}  // namespace kvo

namespace kvo {
namespace {

// Which bytes the UTF-8 body reader converts, and from what.
TEST(DecodedBodyUtf8, ConvertsTextPartsOnly) {
  const struct {
    const char* label;
    const char* headers;
    std::string body;
    std::string expected;
  } cases[] = {
      {"labelled latin-1", "Content-Type: text/plain; charset=latin1\r\n", "caf\xE9", "caf\xC3\xA9"},
      {"RFC 2231 charset", "Content-Type: text/plain; charset*=''koi8-r\r\n", "\xF0", "\xD0\x9F"},
      {"no label, valid UTF-8", "Content-Type: text/plain\r\n", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"no label, not UTF-8", "Content-Type: text/plain\r\n", "caf\xE9", "caf\xC3\xA9"},
      {"no Content-Type", "", "caf\xE9", "caf\xC3\xA9"},
      {"quoted-printable first",
       "Content-Type: text/plain; charset=iso-8859-2\r\n"
       "Content-Transfer-Encoding: quoted-printable\r\n",
       "=B1", "\xC4\x85"},
      {"not text: bytes as they are", "Content-Type: image/png; charset=latin1\r\n", "\x89PNG\xE9",
       "\x89PNG\xE9"},
  };
  for (const auto& c : cases) {
    ParsedMessage message = received(std::string(c.headers) + "\r\n" + c.body);
    ASSERT_EQ(message.entityCount(), 1) << c.label;
    std::string_view text;
    ASSERT_TRUE(decodedBodyUtf8(message.parts[0], false, text)) << c.label;
    EXPECT_EQ(text, c.expected) << c.label;
    // Asked again (the size first, then the bytes), the kept text is the same.
    std::string_view again;
    ASSERT_TRUE(decodedBodyUtf8(message.parts[0], false, again)) << c.label;
    EXPECT_EQ(again, c.expected) << c.label;
  }
}

}  // namespace
}  // namespace kvo
