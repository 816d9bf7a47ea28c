// Every kind of message the writer makes reads back, with the parser, to what
// was put into it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compose/composed_message.h"
#include "compose_fixture.h"
#include "kvo_email.h"
#include "parse/header_access.h"
#include "parse/message_access.h"
#include "parse/parsed_message.h"
#include "unit/parsed_text.h"

namespace kvo {
namespace {

using test::composeData;
using testing::parsedText;

// Holds each byte value once, in order, then the sequences that line-based encodings most easily
// damage. The counter is an int because a one-byte counter could never reach 256.
std::string allBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // The tail has a line with a lone dot, a bare LF, a bare CR and a space as the very last byte,
  // so trimming or line break repair would show as a difference.
  return bytes + "\r\n\r\n.\r\nend\r\n\n\r  trailing space ";
}

// Uses EXPECT because the ASSERT macros need a function that returns void. A failed write is
// therefore reported with lastError, and whatever is in outputText is still parsed.
ParsedMessage writtenAndParsed(ComposedMessage& m, bool saveMode = false) {
  EXPECT_TRUE(m.writeMessage(saveMode)) << m.lastError;
  return parsedText(m.outputText);
}

// Gives the address, or the display name when name is true, of the mailbox at a zero-based index.
// "(none)" means there is no such mailbox and "(absent)" that it lacks the value, so neither is
// mistaken for an empty string.
std::string addressAt(ParsedMessage& parsed, int32_t field, int32_t index, bool name = false) {
  const AddressPair* mailbox = mailboxAt(parsed, field, true, index);
  if (mailbox == nullptr) return "(none)";
  const OwnedString& value = name ? mailbox->name : mailbox->address;
  return value ? *value : "(absent)";
}

// Returns a decoded copy of the body, or "(none)" when the message has no body of that format,
// which keeps a missing body apart from an empty one.
std::string bodyOf(const ParsedMessage& parsed, int32_t format) {
  const MimeEntity* body = chosenBody(parsed, format, nullptr);
  return body != nullptr ? std::string(decodedBody(*body)) : "(none)";
}

// The "(none)" fallback matters for the empty files below, whose expected bytes are "" and would
// otherwise match a missing attachment.
std::string attachmentBytes(ParsedMessage& parsed, int32_t index) {
  const MimeEntity* attachment = parsed.attachmentAt(index);
  return attachment != nullptr ? std::string(decodedBody(*attachment)) : "(none)";
}

TEST(RoundTrip, AddressesAndSubject) {
  ComposedMessage m;
  // The quotes in this name and the backslash in the next need escaping inside a quoted header
  // string, and both names must read back without the escapes.
  ASSERT_TRUE(m.addAuthor("sales@example.com", "Sales \"West\" Desk"));
  ASSERT_TRUE(m.addAuthor("<second@example.com>", "Back\\slash"));
  ASSERT_TRUE(m.setSender("sender@example.com", "Sender"));
  ASSERT_TRUE(m.addRecipient("to@example.org", nullptr, RECIPIENT_TO));
  ASSERT_TRUE(m.addRecipient("cc@example.org", "Carbon Copy", RECIPIENT_CC));
  ASSERT_TRUE(m.addRecipient("bcc@example.org", nullptr, RECIPIENT_BCC));
  ASSERT_TRUE(m.addRecipientsGroup(
      "Team", {AddressPair("t1@example.org", nullptr), AddressPair("t2@example.org", "T Two")}, RECIPIENT_TO,
      1));
  ASSERT_TRUE(m.addReplyTo("reply@example.com", nullptr));
  // Carbon Copy already holds Cc index 0, so list0 comes at index 1 and list11 at index 12, which
  // is the one checked below.
  for (int i = 0; i < 12; ++i) {
    const std::string address = "list" + std::to_string(i) + "@example.net";
    ASSERT_TRUE(m.addRecipient(address.c_str(), "Member of a long list", RECIPIENT_CC));
  }
  // Reading back drops the CR LF and keeps the space after it, giving "A subject folded once".
  ASSERT_TRUE(m.setSubject("A subject\r\n folded once"));

  ParsedMessage parsed = writtenAndParsed(m);
  EXPECT_EQ(*subjectText(parsed), "A subject folded once");
  EXPECT_EQ(addressAt(parsed, MAILBOX_FIELD_FROM, 0), "sales@example.com");
  EXPECT_EQ(addressAt(parsed, MAILBOX_FIELD_FROM, 0, true), "Sales \"West\" Desk");
  EXPECT_EQ(addressAt(parsed, MAILBOX_FIELD_FROM, 1), "second@example.com");
  EXPECT_EQ(addressAt(parsed, MAILBOX_FIELD_FROM, 1, true), "Back\\slash");
  // Index 2 is one past the two authors, so this also shows that no third mailbox came out of the
  // quotes or the backslash.
  EXPECT_EQ(addressAt(parsed, MAILBOX_FIELD_FROM, 2), "(none)");
  EXPECT_EQ(addressAt(parsed, MAILBOX_FIELD_SENDER, 0), "sender@example.com");
  EXPECT_EQ(addressAt(parsed, MAILBOX_FIELD_TO, 0), "to@example.org");
  EXPECT_EQ(addressAt(parsed, MAILBOX_FIELD_TO, 1), "t1@example.org");
  EXPECT_EQ(addressAt(parsed, MAILBOX_FIELD_TO, 2, true), "T Two");
  EXPECT_EQ(addressAt(parsed, MAILBOX_FIELD_CC, 0, true), "Carbon Copy");
  EXPECT_EQ(addressAt(parsed, MAILBOX_FIELD_CC, 12), "list11@example.net");
  EXPECT_EQ(addressAt(parsed, MAILBOX_FIELD_REPLY_TO, 0), "reply@example.com");
  // The blind copy recipient was added above but must not appear in the written header, where
  // every other recipient could read it.
  EXPECT_EQ(addressAt(parsed, MAILBOX_FIELD_BCC, 0), "(none)");
  int32_t groups = 0;
  ASSERT_TRUE(groupCount(parsed, MAILBOX_FIELD_TO, groups));
  EXPECT_EQ(groups, 1);
}

TEST(RoundTrip, BodiesInEachEncoding) {
  // The 200 letters exceed the 76 characters a quoted-printable line may hold. The line of 80
  // spaces and the final space and tab would be lost if trailing white space went out unescaped,
  // and the equals signs need escapes of their own.
  const std::string longLines = std::string(200, 'y') + "\r\n" + std::string(80, ' ') + "\r\n=end= \t";
  struct Case {
    const char* label;
    std::string text;
    int32_t encoding;
    bool withAttachment;
  };
  // The label only names a case in failure messages. The encoding that ENCODING_AUTO picks is not
  // checked itself, just that the text survives it.
  const Case cases[] = {
      {"7bit alone", "Hello\r\nworld\r\n", ENCODING_AUTO, false},
      {"base64 alone", "caf\xC3\xA9\r\n" + longLines, ENCODING_AUTO, false},
      {"quoted-printable alone", longLines, ENCODING_QUOTED_PRINTABLE, false},
      {"7bit with an attachment", "Hello\r\n", ENCODING_7BIT, true},
      {"base64 with an attachment", longLines, ENCODING_BASE64, true},
      {"quoted-printable with an attachment", longLines + "\r\n", ENCODING_QUOTED_PRINTABLE, true},
  };
  for (const Case& c : cases) {
    ComposedMessage m;
    ASSERT_TRUE(m.addAuthor("a@b", nullptr));
    ASSERT_TRUE(m.addRecipient("c@d", nullptr, RECIPIENT_TO));
    // The text goes in as a C string, so a case cannot hold a zero byte.
    ASSERT_TRUE(m.setBody(c.text.c_str(), "plain", "utf-8", c.encoding)) << c.label;
    if (c.withAttachment) {
      ASSERT_TRUE(m.addAttachment(composeData("report.txt").c_str(), ENCODING_BASE64, nullptr, nullptr));
    }
    ParsedMessage parsed = writtenAndParsed(m);
    // A body written as the last text of a single part keeps its bytes; in
    // a multipart body the line break before the delimiter belongs to it.
    EXPECT_EQ(bodyOf(parsed, BODY_FORMAT_PLAIN), c.text) << c.label;
    EXPECT_EQ(*bodyCharset(*chosenBody(parsed, BODY_FORMAT_PLAIN, nullptr)), "utf-8") << c.label;
    EXPECT_EQ(parsed.attachmentCount(), c.withAttachment ? 1 : 0) << c.label;
  }
}

TEST(RoundTrip, AttachmentBytesInBothEncodings) {
  test::TempDir dir;
  const std::string binary = (dir / "all bytes.bin").string();
  const std::string large = (dir / "large.bin").string();
  // The space in this file name is deliberate: the name must come back whole from the header.
  test::writeFile(binary, allBytes());
  std::string largeBytes;
  // The unsigned factor keeps the product in range: the last one, 299999 * 7919 = 2375692081, fits
  // 32 unsigned bits but not a signed int. The cast then keeps the low eight bits of the shifted
  // value.
  for (uint32_t i = 0; i < 300000; ++i) largeBytes += static_cast<char>((i * 7919u) >> 3);
  test::writeFile(large, largeBytes);

  ComposedMessage m;
  ASSERT_TRUE(m.addAuthor("a@b", nullptr));
  ASSERT_TRUE(m.addRecipient("c@d", nullptr, RECIPIENT_TO));
  struct Added {
    std::string path;
    int32_t encoding;
    std::string bytes;
    const char* fileName;
  };
  // The order here is the order of adding, and the checks below pair entry i with attachment i.
  // The same file appears under both encodings, so a difference between two such entries points at
  // the encoding.
  const Added added[] = {
      {binary, ENCODING_BASE64, allBytes(), "all bytes.bin"},
      {binary, ENCODING_QUOTED_PRINTABLE, allBytes(), "all bytes.bin"},
      {composeData("crlf.bin"), ENCODING_QUOTED_PRINTABLE, "line one\r\nline two\r\n", "crlf.bin"},
      {composeData("empty.bin"), ENCODING_QUOTED_PRINTABLE, "", "empty.bin"},
      {composeData("empty.bin"), ENCODING_BASE64, "", "empty.bin"},
      {large, ENCODING_BASE64, largeBytes, "large.bin"},
      {large, ENCODING_QUOTED_PRINTABLE, largeBytes, "large.bin"},
  };
  for (const Added& a : added) ASSERT_TRUE(m.addAttachment(a.path.c_str(), a.encoding, nullptr, "desc"));

  ParsedMessage parsed = writtenAndParsed(m);
  // Must stop the test on a mismatch, since the loop dereferences attachmentAt for each index.
  ASSERT_EQ(parsed.attachmentCount(), static_cast<int32_t>(std::size(added)));
  for (size_t i = 0; i < std::size(added); ++i) {
    const auto index = static_cast<int32_t>(i);
    // Quoted-printable attachments read back without two extra bytes.
    EXPECT_EQ(attachmentBytes(parsed, index), added[i].bytes) << i;
    EXPECT_EQ(*attachmentFileName(*parsed.attachmentAt(index)), added[i].fileName) << i;
  }
}

TEST(RoundTrip, FreeEntities) {
  ComposedMessage m;
  ASSERT_TRUE(m.addAuthor("a@b", nullptr));
  ASSERT_TRUE(m.addRecipient("c@d", nullptr, RECIPIENT_TO));
  ASSERT_TRUE(m.addMimeEntity("Plain text\r\n", "plain", nullptr, ENCODING_AUTO, nullptr, nullptr, 1));
  ASSERT_TRUE(
      m.addMimeEntity("<p>caf\xC3\xA9</p>", "html", "utf-8", ENCODING_QUOTED_PRINTABLE, nullptr, nullptr, 0));
  // Both entities are looked up by format rather than by position, so each must have kept its own
  // subtype, charset and encoding.
  ParsedMessage parsed = writtenAndParsed(m);
  EXPECT_EQ(bodyOf(parsed, BODY_FORMAT_PLAIN), "Plain text\r\n");
  EXPECT_EQ(bodyOf(parsed, BODY_FORMAT_HTML), "<p>caf\xC3\xA9</p>");
  EXPECT_EQ(parsed.entityCount(), 2);

  ComposedMessage mixed;
  ASSERT_TRUE(mixed.addAuthor("a@b", nullptr));
  ASSERT_TRUE(mixed.addMimeEntity("Text", "plain", nullptr, ENCODING_AUTO, nullptr, nullptr, 0));
  // These eight bytes are the PNG signature. It holds a byte above 127, a CR LF pair and a bare
  // LF, so any line break conversion would change it.
  ASSERT_TRUE(
      mixed.addMimeEntity("\x89PNG\r\n\x1A\n", nullptr, nullptr, ENCODING_BASE64, "dot.png", nullptr, 0));
  // Index 1 is the second entity added. It was given no subtype, so its type comes from this
  // header.
  ASSERT_TRUE(mixed.addMimeEntityHeader(1, "Content-Type", "image/png"));
  // This message has no recipient and is written in save mode, unlike the others here.
  ParsedMessage parsedMixed = writtenAndParsed(mixed, true);
  ASSERT_EQ(parsedMixed.attachmentCount(), 1);
  EXPECT_EQ(attachmentBytes(parsedMixed, 0), "\x89PNG\r\n\x1A\n");
  // Only the main type is returned, without the "/png".
  EXPECT_EQ(*contentType(*parsedMixed.attachmentAt(0)), "image");
  EXPECT_EQ(*attachmentFileName(*parsedMixed.attachmentAt(0)), "dot.png");
}

TEST(RoundTrip, BodyQuotingTheBoundaryInOtherLetters) {
  // The reader matches delimiters whatever their letter case, so a body line
  // with the boundary in capitals must not end the part.
  const std::string body = "Before\r\n--_____BODYPART_=_978978\r\nafter\r\n--_____bodypart_=_978978--";
  ComposedMessage m;
  ASSERT_TRUE(m.addAuthor("a@b", nullptr));
  ASSERT_TRUE(m.addRecipient("c@d", nullptr, RECIPIENT_TO));
  ASSERT_TRUE(m.setBody(body.c_str(), nullptr, nullptr, ENCODING_7BIT));
  ASSERT_TRUE(m.addAttachment(composeData("report.txt").c_str(), ENCODING_BASE64, nullptr, nullptr));
  // The example inputs fix the boundary the writer would make first, which is what lets the body
  // above be written to imitate it.
  ASSERT_TRUE(m.writeMessage(false, test::exampleInputs()));
  ParsedMessage parsed = parsedText(m.outputText);
  // Had the capitals been taken for a delimiter, the body would end at "Before".
  EXPECT_EQ(bodyOf(parsed, BODY_FORMAT_PLAIN), body);
  // The last body line looks like a closing delimiter; if it were taken for one, the attachment
  // after it would be lost.
  ASSERT_EQ(parsed.attachmentCount(), 1);
  EXPECT_EQ(attachmentBytes(parsed, 0), "abc");
}

TEST(RoundTrip, EnclosedMessagesOfOurOwnInTheSameMillisecond) {
  // The inner message carries the boundary the outer one would make first.
  const WriterInputs inputs = test::exampleInputs();
  ComposedMessage inner;
  ASSERT_TRUE(inner.addAuthor("inner@example.com", "Inner"));
  ASSERT_TRUE(inner.addRecipient("c@d", nullptr, RECIPIENT_TO));
  ASSERT_TRUE(inner.setSubject("Inner subject"));
  ASSERT_TRUE(inner.setBody("Inner body", nullptr, nullptr, ENCODING_AUTO));
  // The attachment makes the inner message multipart, and so gives it a boundary that can clash
  // with the outer one.
  ASSERT_TRUE(
      inner.addAttachment(composeData("crlf.bin").c_str(), ENCODING_QUOTED_PRINTABLE, nullptr, nullptr));
  ASSERT_TRUE(inner.writeMessage(false, inputs));
  const ParsedMessage innerParsed = parsedText(inner.outputText);

  ComposedMessage outer;
  ASSERT_TRUE(outer.addAuthor("outer@example.com", nullptr));
  ASSERT_TRUE(outer.addRecipient("c@d", nullptr, RECIPIENT_TO));
  ASSERT_TRUE(outer.setSubject("Outer subject"));
  ASSERT_TRUE(outer.setBody("Outer body", nullptr, nullptr, ENCODING_AUTO));
  // Added twice, so the inner boundary occurs in two enclosed parts and the outer delimiters must
  // still separate them.
  ASSERT_TRUE(outer.addEncapsulatedMessage(innerParsed));
  ASSERT_TRUE(outer.addEncapsulatedMessage(innerParsed));
  ASSERT_TRUE(outer.writeMessage(false, inputs));
  ParsedMessage parsed = parsedText(outer.outputText);

  EXPECT_EQ(*subjectText(parsed), "Outer subject");
  EXPECT_EQ(bodyOf(parsed, BODY_FORMAT_PLAIN), "Outer body");
  // The attachment inside each enclosed message belongs to that message and must not be counted
  // for the outer one.
  EXPECT_EQ(parsed.attachmentCount(), 0);
  ASSERT_EQ(parsed.encapsulatedCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    std::unique_ptr<ParsedMessage> enclosed = encapsulatedMessage(parsed, i);
    // Stops here on null, because every check after it dereferences the enclosed message.
    ASSERT_NE(enclosed, nullptr);
    EXPECT_EQ(*subjectText(*enclosed), "Inner subject") << i;
    EXPECT_EQ(addressAt(*enclosed, MAILBOX_FIELD_FROM, 0, true), "Inner") << i;
    // If the boundaries were confused, this could find the outer text or lose the inner parts; the
    // attachment count and bytes below confirm that the inner structure is whole.
    EXPECT_EQ(bodyOf(*enclosed, BODY_FORMAT_PLAIN), "Inner body") << i;
    ASSERT_EQ(enclosed->attachmentCount(), 1) << i;
    EXPECT_EQ(attachmentBytes(*enclosed, 0), "line one\r\nline two\r\n") << i;
  }
}

}  // namespace
}  // namespace kvo
