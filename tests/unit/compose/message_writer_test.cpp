/*
 * Compares whole written messages, byte for byte where possible, with text built from shared line
 * constants. Each test fills a ComposedMessage, writes it with fixed inputs for clock, host and
 * ticks, and reads outputText; one test uses the platform's own values and maps them back to the
 * fixed ones. Writing runs in two modes: sending checks author, sender and recipient and adds Date
 * and Message-ID, while saving does neither. The string constants depend on one another, so their
 * order of definition matters.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "compose/composed_message.h"
#include "compose_fixture.h"
#include "kvo_email.h"
#include "parse/message_text.h"
#include "unit/parsed_text.h"

namespace kvo {
namespace {

using test::composeData;
using test::crlfLines;
using test::exampleInputs;
using testing::parsedText;

// Namespace-scope strings are constructed in the order they are defined in a source file.
// kReportText further down joins several of them, so it has to stay below the ones it uses.
const std::string kNote(MIME_PREAMBLE_NOTE);

// A failed write is reported without ending the test, because gtest's ASSERT macros need a
// function that returns void. The result is a copy, so it stays valid when the same message is
// written again. The default inputs are made anew at each call.
std::string written(ComposedMessage& m, bool saveMode, const WriterInputs& inputs = exampleInputs()) {
  EXPECT_TRUE(m.writeMessage(saveMode, inputs)) << "lastError " << m.lastError;
  return m.outputText;
}

// This line and the next hold what the example inputs produce; a change to the clock, host name or
// unique part in the fixture has to be repeated here.
const std::string kDateLine = "Date: Sun, 5 Jan 2003 10:20:30 +0100";
const std::string kIdLine = "Message-ID: <Sun5Jan2003102030.250+0100977.4711.1@mail.example.com>";

// The delimiter lines of the boundary the example inputs make.
const std::string kPart = "--_____BodyPart_=_978978";
// The two trailing hyphens mark the end of the last part; every earlier part is opened by kPart
// without them.
const std::string kLastPart = "--_____BodyPart_=_978978--";

// After the message's own headers: the MIME headers, the blank line, the
// preamble note and the line end before the first delimiter.
std::string multipartStart(const std::string& subtype) {
  // The empty string at the end of the list becomes the blank line that closes the header block.
  // The note comes after it, in the area that MIME readers skip before the first delimiter.
  return crlfLines({
             "MIME-Version: 1.0",
             "Content-Type: multipart/" + subtype + "; boundary=\"_____BodyPart_=_978978\"",
             "Content-Transfer-Encoding: 7bit",
             "",
         }) +
         kNote + "\r\n";
}

// Parts that several messages below carry: the one-line body "Hello", and
// the data/compose/report.txt attachment in base64.
const std::string kHelloPart = crlfLines({
    kPart,
    "Content-Type: text/plain; charset=US-ASCII",
    "Content-Transfer-Encoding: 7bit",
    "",
    "Hello",
});
// "YWJj" is "abc" in base64. An attachment's data is followed by a line break of its own and then
// by the one before the next delimiter, hence the empty last line. Bodies and free entities have
// only the second break.
const std::string kReportPart = crlfLines({
    kPart,
    "Content-Type: application/octet-stream",
    "Content-Transfer-Encoding: base64",
    "Content-Disposition: attachment; filename=report.txt",
    "",
    "YWJj",
    "",
});

// The message of the layout example: a one-line body and one attachment.
ComposedMessage reportMessage() {
  // Built afresh for each caller, so a test may change or rewrite its message without affecting
  // the others. The EXPECT macros are used because the function returns a value.
  ComposedMessage m;
  EXPECT_TRUE(m.addAuthor("sales@example.com", "Sales Desk"));
  EXPECT_TRUE(m.addRecipient("r@example.org", nullptr, RECIPIENT_TO));
  EXPECT_TRUE(m.setSubject("Report"));
  EXPECT_TRUE(m.setBody("Hello", "plain", nullptr, ENCODING_AUTO));
  EXPECT_TRUE(m.addAttachment(composeData("report.txt").c_str(), ENCODING_BASE64, nullptr, nullptr));
  return m;
}

// The text in sending form, with Date and Message-ID. Both layout tests compare against it, so a
// change to reportMessage has to be made here too.
const std::string kReportText = crlfLines({
                                    "From: \"Sales Desk\" <sales@example.com>",
                                    "To: <r@example.org>",
                                    "Subject: Report",
                                    kDateLine,
                                    kIdLine,
                                }) +
                                multipartStart("mixed") + kHelloPart + kReportPart + crlfLines({kLastPart});

// With an attachment present the body becomes the first part of a multipart/mixed message. The
// envelope addresses come out without the angle brackets that the From and To lines carry.
TEST(MessageWriter, LayoutOfABodyAndAnAttachment) {
  ComposedMessage m = reportMessage();
  EXPECT_EQ(written(m, false), kReportText);
  EXPECT_EQ(m.envelopeSenderAddress(), "sales@example.com");
  ASSERT_EQ(m.envelopeRecipientCount(), 1);
  EXPECT_EQ(m.envelopeRecipientAddress(0), "r@example.org");
  EXPECT_EQ(m.lastError, 1);
}

TEST(MessageWriter, LayoutWithThePlatformsClockHostAndTicks) {
  // The clock, host and ticks differ from run to run, so the text can't be compared directly. Each
  // varying value is matched against its pattern, replaced by the fixed one, and the result must
  // then equal kReportText.
  ComposedMessage m = reportMessage();
  ASSERT_TRUE(m.writeMessage(false));
  std::string text = m.outputText;
  // Both line breaks are part of the match, so the pattern has to cover the whole Date line. They
  // are put back when the fixed line replaces it. A day below 10 has no leading zero.
  const std::regex date(
      R"(\r\nDate: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), [1-9]\d? (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d [+-]\d{4}\r\n)");
  // The optional fold allows for a long host name, which moves the identifier to a line of its
  // own. Replacing the whole match by kIdLine removes that fold as well.
  const std::regex id(
      R"(\r\nMessage-ID: (\r\n )?<[A-Z][a-z]{2}\d{1,2}[A-Z][a-z]{2}\d{10}\.\d{3}[+-]\d{4}\d+\.\d+\.\d+@[A-Za-z0-9.-]+>\r\n)");
  // The digits in a boundary are one number written twice, which the back reference checks: 978978
  // is 978 followed by 978.
  const std::regex boundary(R"(_____BodyPart_=_(\d+)\1)");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(text, found, date)) << text;
  text = found.prefix().str() + "\r\n" + kDateLine + "\r\n" + found.suffix().str();
  ASSERT_TRUE(std::regex_search(text, found, id)) << text;
  text = found.prefix().str() + "\r\n" + kIdLine + "\r\n" + found.suffix().str();
  ASSERT_TRUE(std::regex_search(text, found, boundary)) << text;
  // The match results point into text, so the digits are copied out before the loop below starts
  // changing it.
  const std::string digits = found[1].str() + found[1].str();
  for (size_t at = text.find(digits); at != std::string::npos; at = text.find(digits, at)) {
    text.replace(at, digits.size(), "978978");
  }
  EXPECT_EQ(text, kReportText);

  // Each run makes its own values.
  const std::string first = m.outputText;
  // The call-number part of the identifier changes with each run, so the two texts differ even
  // when both are written within the same millisecond.
  ASSERT_TRUE(m.writeMessage(false));
  EXPECT_NE(m.outputText, first);
}

// Without a body, attachment or entity no MIME fields appear, and the text ends with the blank
// line after the headers. The second write uses saving mode on the same message and drops Date and
// Message-ID.
TEST(MessageWriter, HeadersOnly) {
  ComposedMessage m;
  ASSERT_TRUE(m.addAuthor("a@b", nullptr));
  ASSERT_TRUE(m.addRecipient("c@d", nullptr, RECIPIENT_TO));
  EXPECT_EQ(written(m, false), crlfLines({"From: <a@b>", "To: <c@d>", kDateLine, kIdLine, ""}));
  EXPECT_EQ(written(m, true), crlfLines({"From: <a@b>", "To: <c@d>", ""}));
}

// Bcc mailboxes and groups are left out of the saved text too, and no empty Bcc line marks their
// place. They can be found only through the envelope calls, mailbox first and group member second.
TEST(MessageWriter, BccIsNeverWritten) {
  ComposedMessage m;
  ASSERT_TRUE(m.addAuthor("a@b", nullptr));
  ASSERT_TRUE(m.addRecipient("hidden@d", nullptr, RECIPIENT_BCC));
  ASSERT_TRUE(m.addRecipientsGroup("Secret", {AddressPair("g@d", nullptr)}, RECIPIENT_BCC, 1));
  EXPECT_EQ(written(m, true), crlfLines({"From: <a@b>", ""}));
  ASSERT_EQ(m.envelopeRecipientCount(), 2);
  EXPECT_EQ(m.envelopeRecipientAddress(0), "hidden@d");
  EXPECT_EQ(m.envelopeRecipientAddress(1), "g@d");
}

// The order of the fields is fixed and doesn't follow the order of the calls: Reply-To is added
// before To but written after Cc. Within a field the mailboxes come before the groups, so "t@b"
// precedes "Friends" although it was added later. The caller's own headers follow Message-ID.
TEST(MessageWriter, EveryAddressHeaderInItsPlace) {
  ComposedMessage m;
  ASSERT_TRUE(m.addAuthor("a@b", "Ann"));
  ASSERT_TRUE(m.addAuthor("c@d", nullptr));
  ASSERT_TRUE(m.setSender("s@b", "Sam"));
  ASSERT_TRUE(m.addReplyTo("r@b", nullptr));
  ASSERT_TRUE(m.addReplyToGroup("Desk", {AddressPair("d1@b", nullptr)}, 1));
  ASSERT_TRUE(m.addRecipientsGroup("Friends", {AddressPair("f1@b", nullptr), AddressPair("f2@b", nullptr)},
                                   RECIPIENT_TO, 0));
  ASSERT_TRUE(m.addRecipient("t@b", nullptr, RECIPIENT_TO));
  ASSERT_TRUE(m.addRecipientsGroup("Team", {AddressPair("m1@b", nullptr), AddressPair("m2@b", "Max")},
                                   RECIPIENT_CC, 1));
  ASSERT_TRUE(m.setSubject("Folded\r\n subject"));
  ASSERT_TRUE(m.addHeader("X-Priority", "3"));
  // A null value still gives a header line, with nothing after the colon and space.
  ASSERT_TRUE(m.addHeader("X-Empty", nullptr));
  EXPECT_EQ(written(m, false), crlfLines({
                                   "From: \"Ann\" <a@b>, <c@d>",
                                   "Sender: \"Sam\" <s@b>",
                                   "To: <t@b>, \"Friends\":;",
                                   "Cc: \"Team\": <m1@b>, \"Max\" <m2@b>;",
                                   "Reply-To: <r@b>, \"Desk\": <d1@b>;",
                                   "Subject: Folded",
                                   " subject",
                                   kDateLine,
                                   kIdLine,
                                   "X-Priority: 3",
                                   "X-Empty: ",
                                   "",
                               }));
  // Hidden or not, group members receive the message, after the mailboxes.
  ASSERT_EQ(m.envelopeRecipientCount(), 5);
  // The To group "Friends" is written without its members because showMembers is 0, yet f1@b and
  // f2@b are in the envelope. The To group's members come before those of the Cc group.
  const char* expected[] = {"t@b", "f1@b", "f2@b", "m1@b", "m2@b"};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(m.envelopeRecipientAddress(i), expected[i]) << i;
}

// One author is enough to pass the sender check, but a sender that was set still gets its line.
TEST(MessageWriter, SenderIsWrittenWithASingleAuthorToo) {
  ComposedMessage m;
  ASSERT_TRUE(m.addAuthor("a@b", nullptr));
  ASSERT_TRUE(m.setSender("s@b", nullptr));
  EXPECT_EQ(written(m, true), crlfLines({"From: <a@b>", "Sender: <s@b>", ""}));
}

// Spaces and one pair of brackets are taken off the address before the writer adds its own pair,
// so " <a@b> " doesn't end up with doubled brackets. A name of spaces counts as no name.
TEST(MessageWriter, NamesAndAddressesAsWritten) {
  struct Case {
    const char* address;
    const char* name;
    const char* fromLine;
  };
  const Case cases[] = {
      {"a@b", "\"Ann B.\"", "From: \"Ann B.\" <a@b>"},
      {"a@b", "   ", "From: <a@b>"},
      {"<a@b>", nullptr, "From: <a@b>"},
      {" <a@b> ", "Ann", "From: \"Ann\" <a@b>"},
      // Without the escapes a reader would see two mailboxes here.
      {"desk@b", "Sales \"West\" Desk", "From: \"Sales \\\"West\\\" Desk\" <desk@b>"},
      {"desk@b", "C:\\Temp", "From: \"C:\\\\Temp\" <desk@b>"},
  };
  for (const Case& c : cases) {
    ComposedMessage m;
    ASSERT_TRUE(m.addAuthor(c.address, c.name));
    EXPECT_EQ(written(m, true), crlfLines({c.fromLine, ""})) << c.fromLine;
  }
}

// "To: " takes 4 characters and each mailbox 20 plus 2 for the comma and space, so three reach
// column 70. A fourth would end at 90, past 78, and folds. Later lines start with 4 spaces and
// fill up the same way. The comma and space stay at the end of the line before the fold.
TEST(MessageWriter, LongListsFoldThreeMailboxesALine) {
  ComposedMessage m;
  ASSERT_TRUE(m.addAuthor("a@b", nullptr));
  for (int i = 1; i <= 9; ++i) {
    const std::string address = "rcpt" + std::to_string(i) + "@example.test";
    ASSERT_EQ(address.size(), 18u);
    ASSERT_TRUE(m.addRecipient(address.c_str(), nullptr, RECIPIENT_TO));
  }
  const std::string text = written(m, true);
  EXPECT_EQ(text, crlfLines({
                      "From: <a@b>",
                      "To: <rcpt1@example.test>, <rcpt2@example.test>, <rcpt3@example.test>, ",
                      "    <rcpt4@example.test>, <rcpt5@example.test>, <rcpt6@example.test>, ",
                      "    <rcpt7@example.test>, <rcpt8@example.test>, <rcpt9@example.test>",
                      "",
                  }));
  // The 70 counts the trailing space left in front of the fold.
  EXPECT_EQ(text.find("\r\n", text.find("To: ")) - text.find("To: "), 70u);
}

TEST(MessageWriter, LongIdentifierGoesOnItsOwnLine) {
  ComposedMessage m;
  ASSERT_TRUE(m.addAuthor("a@b", nullptr));
  ASSERT_TRUE(m.addRecipient("c@d", nullptr, RECIPIENT_TO));
  WriterInputs inputs = exampleInputs();
  inputs.officialHostName = "a-rather-long-host-name.example.com";
  const std::string id = "<Sun5Jan2003102030.250+0100977.4711.1@a-rather-long-host-name.example.com>";
  // Guards the setup: "Message-ID: " takes 12 characters and this identifier 74, together 86. With
  // the usual example host the line has 67 characters and stays whole. The fold here is followed
  // by one space, not by the four used in address lists.
  ASSERT_GT(id.size() + 12, 78u);
  EXPECT_NE(written(m, false, inputs).find("\r\nMessage-ID: \r\n " + id + "\r\n"), std::string::npos);
}

// The checks run in the order author, sender, recipient, and the first one that fails sets
// lastError. The rows that lack two things at once fix that order: two authors with neither sender
// nor recipient report the missing sender.
TEST(MessageWriter, WholeMessageChecksInOrder) {
  struct Case {
    const char* label;
    int authors;
    bool sender;
    bool recipient;
    int32_t expected;
  };
  const Case cases[] = {
      {"no author", 0, false, true, EMAIL_ERR_NO_AUTHOR},
      {"no author and no recipient", 0, false, false, EMAIL_ERR_NO_AUTHOR},
      {"two authors, no sender", 2, false, true, EMAIL_ERR_NO_SENDER},
      {"two authors, no sender, no recipient", 2, false, false, EMAIL_ERR_NO_SENDER},
      {"no recipient", 1, false, false, EMAIL_ERR_NO_RECIPIENT},
      {"two authors and a sender", 2, true, true, EMAIL_SUCCESS},
  };
  for (const Case& c : cases) {
    ComposedMessage m;
    // The same address is added each time and still counts as two authors, which is what makes a
    // sender necessary.
    for (int i = 0; i < c.authors; ++i) ASSERT_TRUE(m.addAuthor("a@b", nullptr));
    if (c.sender) {
      ASSERT_TRUE(m.setSender("s@b", nullptr));
    }
    if (c.recipient) {
      ASSERT_TRUE(m.addRecipient("c@d", nullptr, RECIPIENT_CC));
    }
    // Stands for the result of an earlier run. After a refused write the pointer must be null, so
    // a caller can't mistake the old text for the new message.
    m.outputText = "earlier";
    EXPECT_EQ(m.writeMessage(false, exampleInputs()), c.expected == EMAIL_SUCCESS) << c.label;
    if (c.expected != EMAIL_SUCCESS) {
      EXPECT_EQ(m.lastError, c.expected) << c.label;
      EXPECT_EQ(m.outputTextPointer(), nullptr) << c.label;
    }
    // Saving needs none of it.
    EXPECT_TRUE(m.writeMessage(true, exampleInputs())) << c.label;
  }
  // A group counts as a recipient.
  ComposedMessage m;
  ASSERT_TRUE(m.addAuthor("a@b", nullptr));
  // The group is hidden and in Bcc, so nothing of it would show in the headers, and the recipient
  // check still passes.
  ASSERT_TRUE(m.addRecipientsGroup("G", {AddressPair("g@b", nullptr)}, RECIPIENT_BCC, 0));
  EXPECT_TRUE(m.writeMessage(false, exampleInputs()));
}

// Sending this message would fail with EMAIL_ERR_NO_SENDER; saving skips that check and writes no
// Sender line.
TEST(MessageWriter, TwoAuthorsAreSavedInOneFromLine) {
  ComposedMessage m;
  ASSERT_TRUE(m.addAuthor("a@b", nullptr));
  ASSERT_TRUE(m.addAuthor("c@d", nullptr));
  EXPECT_EQ(written(m, true), crlfLines({"From: <a@b>, <c@d>", ""}));
}

// A body on its own is written without a boundary or preamble note, straight after the blank line.
// A null subtype gives "plain" and a null charset gives US-ASCII. The charset "utf 8" is quoted
// because of its space.
TEST(MessageWriter, SinglePartBodyInEachEncoding) {
  struct Case {
    const char* label;
    const char* text;
    const char* subtype;
    const char* charset;
    int32_t encoding;
    const char* header;
    const char* body;
  };
  const Case cases[] = {
      {"7bit", "Hello\r\n", "plain", nullptr, ENCODING_AUTO,
       "text/plain; charset=US-ASCII\r\nContent-Transfer-Encoding: 7bit", "Hello\r\n"},
      {"base64", "abc", "html", "utf-8", ENCODING_BASE64,
       "text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64", "YWJj"},
      // Text mode: the line breaks of the body stay line breaks.
      {"quoted-printable", "a b\r\nc=d\r\n", nullptr, "utf 8", ENCODING_QUOTED_PRINTABLE,
       "text/plain; charset=\"utf 8\"\r\nContent-Transfer-Encoding: quoted-printable", "a=20b\r\nc=3Dd\r\n"},
  };
  for (const Case& c : cases) {
    ComposedMessage m;
    ASSERT_TRUE(m.addAuthor("a@b", nullptr));
    ASSERT_TRUE(m.setBody(c.text, c.subtype, c.charset, c.encoding));
    // The body closes the text exactly as encoded: "abc" in base64 ends after "YWJj", without the
    // line break that an attachment gets.
    EXPECT_EQ(written(m, true), "From: <a@b>\r\nMIME-Version: 1.0\r\nContent-Type: " + std::string(c.header) +
                                    "\r\n\r\n" + c.body)
        << c.label;
  }
}

// Attachments are encoded as binary data, so a CR LF in the file becomes =0D=0A and isn't left as
// a line break. The final "=" is a soft break that a decoder drops together with the line end
// after it, so the decoded file gains no bytes. An empty file is therefore written as a lone "=".
TEST(MessageWriter, QuotedPrintableAttachmentIsBinaryAndEndsWithASoftBreak) {
  ComposedMessage m;
  ASSERT_TRUE(m.addAuthor("a@b", nullptr));
  // The display name "lines.txt" replaces the file's own name in the Content-Disposition line; the
  // two attachments below pass null and keep "empty.bin".
  ASSERT_TRUE(
      m.addAttachment(composeData("crlf.bin").c_str(), ENCODING_QUOTED_PRINTABLE, "lines.txt", "Two lines"));
  ASSERT_TRUE(m.addAttachment(composeData("empty.bin").c_str(), ENCODING_QUOTED_PRINTABLE, nullptr, nullptr));
  ASSERT_TRUE(m.addAttachment(composeData("empty.bin").c_str(), ENCODING_BASE64, nullptr, nullptr));
  EXPECT_EQ(written(m, true), crlfLines({"From: <a@b>"}) + multipartStart("mixed") +
                                  crlfLines({
                                      kPart,
                                      "Content-Type: application/octet-stream",
                                      "Content-Transfer-Encoding: quoted-printable",
                                      "Content-Disposition: attachment; filename=lines.txt",
                                      "Content-Description: Two lines",
                                      "",
                                      "line=20one=0D=0Aline=20two=0D=0A=",
                                      "",
                                      kPart,
                                      "Content-Type: application/octet-stream",
                                      "Content-Transfer-Encoding: quoted-printable",
                                      "Content-Disposition: attachment; filename=empty.bin",
                                      "",
                                      "=",
                                      "",
                                      kPart,
                                      "Content-Type: application/octet-stream",
                                      "Content-Transfer-Encoding: base64",
                                      "Content-Disposition: attachment; filename=empty.bin",
                                      "",
                                      "",
                                      "",
                                      kLastPart,
                                  }));
  // Writing encodes straight into the text; the attachment keeps its bytes.
  EXPECT_EQ(m.attachments[0].file.data, "line one\r\nline two\r\n");
}

TEST(MessageWriter, EnclosedMessagesFollowTheAttachments) {
  ComposedMessage m;
  ASSERT_TRUE(m.addAuthor("a@b", nullptr));
  ASSERT_TRUE(m.addAttachment(composeData("report.txt").c_str(), ENCODING_BASE64, nullptr, nullptr));
  // The enclosed text already ends in a line break. The break before the closing delimiter comes
  // on top of it, which gives the empty line after "Inner body".
  ASSERT_TRUE(m.addEncapsulatedMessage(parsedText("Subject: Inner\r\nFrom: <x@y>\r\n\r\nInner body\r\n")));
  EXPECT_EQ(written(m, true), crlfLines({"From: <a@b>"}) + multipartStart("mixed") + kReportPart +
                                  crlfLines({
                                      kPart,
                                      "Content-Type: message/rfc822",
                                      "Content-Transfer-Encoding: 7bit",
                                      "",
                                      "Subject: Inner",
                                      "From: <x@y>",
                                      "",
                                      "Inner body",
                                      "",
                                      kLastPart,
                                  }));
}

TEST(MessageWriter, BoundaryNeverOccursInTheParts) {
  // A message of ours, written in the same millisecond, carries the same
  // boundary; so may a body that quotes one.
  ComposedMessage inner;
  // inner is written with the same example inputs as the outer messages below, so both start from
  // the boundary ending in 978978. The assertion on innerText confirms that clash before the cases
  // rely on it.
  ASSERT_TRUE(inner.addAuthor("x@y", nullptr));
  ASSERT_TRUE(inner.setBody("Inner", nullptr, nullptr, ENCODING_AUTO));
  ASSERT_TRUE(inner.addAttachment(composeData("report.txt").c_str(), ENCODING_BASE64, nullptr, nullptr));
  const std::string innerText = written(inner, true);
  ASSERT_NE(innerText.find("--_____BodyPart_=_978978\r\n"), std::string::npos);

  struct Case {
    const char* label;
    bool enclose;
    std::string body;
    const char* boundary;
  };
  // A boundary found in the parts gets a counter appended, starting at 1. In the second row 978978
  // is in the body, and 9789781 is too, as the beginning of 97897812, so 9789782 is used. The
  // search runs over the parts as encoded, which is why the row with the \xC8 byte keeps the first
  // boundary. It also ignores letter case, as the last row shows.
  const Case cases[] = {
      {"enclosed message", true, "Outer", "_____BodyPart_=_9789781"},
      {"body quoting boundaries", false, "see --_____BodyPart_=_978978 and _____BodyPart_=_97897812",
       "_____BodyPart_=_9789782"},
      {"both", true, "_____BodyPart_=_9789781", "_____BodyPart_=_9789782"},
      {"encoded body cannot clash", false, "\xC8 _____BodyPart_=_978978", "_____BodyPart_=_978978"},
      {"boundary in other letters", false, "see\r\n--_____BODYPART_=_978978\r\nabove",
       "_____BodyPart_=_9789781"},
  };
  for (const Case& c : cases) {
    ComposedMessage outer;
    ASSERT_TRUE(outer.addAuthor("a@b", nullptr));
    ASSERT_TRUE(outer.setBody(c.body.c_str(), nullptr, nullptr, ENCODING_AUTO));
    if (c.enclose) {
      ASSERT_TRUE(outer.addEncapsulatedMessage(parsedText(innerText)));
    } else {
      ASSERT_TRUE(outer.addAttachment(composeData("report.txt").c_str(), ENCODING_BASE64, nullptr, nullptr));
    }
    const std::string text = written(outer, true);
    const std::string boundary = c.boundary;
    EXPECT_NE(text.find("boundary=\"" + boundary + "\"\r\n"), std::string::npos) << c.label;
    EXPECT_NE(text.find("\r\n--" + boundary + "--\r\n"), std::string::npos) << c.label;
    // Apart from the header and its own delimiter lines, the boundary is nowhere.
    size_t own = 0;
    // Moving on by one character and not by the boundary's length means overlapping occurrences
    // would be seen as well.
    for (size_t at = text.find(boundary); at != std::string::npos; at = text.find(boundary, at + 1)) {
      const bool delimiter =
          text.compare(at - 2, 2, "--") == 0 && (text.compare(at + boundary.size(), 2, "\r\n") == 0 ||
                                                 text.compare(at + boundary.size(), 4, "--\r\n") == 0);
      // Looking back 10 characters can't run past the start of the text, because the From line
      // comes before any boundary.
      const bool header = text.compare(at - 10, 10, "boundary=\"") == 0;
      EXPECT_TRUE(delimiter || header) << c.label << " at " << at;
      ++own;
    }
    // Each outer message has two parts, so the four are the header parameter, two part delimiters
    // and the closing one.
    EXPECT_EQ(own, 4u) << c.label;
  }
}

// Five free entities, each with a different mix of call arguments and headers of its own. The 1
// passed for the first makes the whole message multipart/alternative although the others pass 0.
ComposedMessage entityMessage() {
  ComposedMessage m;
  EXPECT_TRUE(m.addAuthor("a@b", nullptr));
  EXPECT_TRUE(m.addRecipient("c@d", nullptr, RECIPIENT_TO));
  EXPECT_TRUE(m.addMimeEntity("Hello", "plain", nullptr, ENCODING_AUTO, nullptr, nullptr, 1));
  EXPECT_TRUE(
      m.addMimeEntity("<p>Hi</p>", "html", "utf-8", ENCODING_QUOTED_PRINTABLE, "page.html", "The page", 0));
  // This entity was given a subtype and a file name, so the generated Content-Type and
  // Content-Disposition replace the ones added here. Names are matched without regard to case,
  // which is why "content-disposition" goes too. X-Part has no generated counterpart and stays.
  EXPECT_TRUE(m.addMimeEntityHeader(1, "Content-Type", "text/x-old"));
  EXPECT_TRUE(m.addMimeEntityHeader(1, "X-Part", "2"));
  EXPECT_TRUE(m.addMimeEntityHeader(1, "content-disposition", "inline"));
  EXPECT_TRUE(m.addMimeEntity("PNGDATA", nullptr, nullptr, ENCODING_BASE64, nullptr, nullptr, 0));
  // With no subtype given, the entity's own Content-Type is kept and no default is written. It
  // follows the generated encoding field, since own headers come last.
  EXPECT_TRUE(m.addMimeEntityHeader(2, "Content-Type", "image/png"));
  // The content is written unchanged and the entity's own 8bit field describes it. The next entity
  // passes -1 and has no such field, so it is labelled 7bit.
  EXPECT_TRUE(m.addMimeEntity("as given", nullptr, nullptr, 7, nullptr, nullptr, 0));
  EXPECT_TRUE(m.addMimeEntityHeader(3, "Content-Transfer-Encoding", "8bit"));
  EXPECT_TRUE(m.addMimeEntity("plain bytes", nullptr, nullptr, -1, nullptr, nullptr, 0));
  return m;
}

TEST(MessageWriter, FreeEntitiesWithTheirOwnHeaders) {
  ComposedMessage m = entityMessage();
  const std::string expected = crlfLines({"From: <a@b>", "To: <c@d>"}) + multipartStart("alternative") +
                               kHelloPart +
                               crlfLines({
                                   kPart,
                                   "Content-Type: text/html; charset=utf-8",
                                   "Content-Transfer-Encoding: quoted-printable",
                                   "Content-Disposition: attachment; filename=page.html",
                                   "Content-Description: The page",
                                   "X-Part: 2",
                                   "",
                                   "<p>Hi</p>",
                                   kPart,
                                   "Content-Transfer-Encoding: base64",
                                   "Content-Type: image/png",
                                   "",
                                   "UE5HREFUQQ==",
                                   kPart,
                                   "Content-Type: application/octet-stream",
                                   "Content-Transfer-Encoding: 8bit",
                                   "",
                                   "as given",
                                   kPart,
                                   "Content-Type: application/octet-stream",
                                   "Content-Transfer-Encoding: 7bit",
                                   "",
                                   "plain bytes",
                                   kLastPart,
                               });
  EXPECT_EQ(written(m, true), expected);
  // The replaced headers are gone from the model; the others stay.
  ASSERT_EQ(m.entities[1].headers.size(), 1u);
  EXPECT_EQ(m.entities[1].headers[0].name, "X-Part");
  EXPECT_EQ(m.entities[2].headers.size(), 1u);
  EXPECT_EQ(m.entities[3].headers.size(), 1u);
  // A second run writes the same parts.
  EXPECT_EQ(written(m, true), expected);

  // With the first entity's flag cleared, the same parts go out as multipart/mixed.
  m.entities[0].alternative = 0;
  EXPECT_NE(written(m, true).find("Content-Type: multipart/mixed; boundary="), std::string::npos);
}

// Subtype "plain" selects text mode, where the line break stays a line break; with no subtype the
// content is binary and the break becomes =0D=0A. Unlike an attachment, a binary entity doesn't
// end with a soft break. Neither an author nor a recipient is set, which saving allows.
TEST(MessageWriter, QuotedPrintableEntityTextModeFollowsItsSubtype) {
  ComposedMessage m;
  ASSERT_TRUE(m.addMimeEntity("a\r\nb", "plain", nullptr, ENCODING_QUOTED_PRINTABLE, nullptr, nullptr, 0));
  ASSERT_TRUE(m.addMimeEntity("a\r\nb", nullptr, nullptr, ENCODING_QUOTED_PRINTABLE, nullptr, nullptr, 0));
  const std::string text = written(m, true);
  EXPECT_NE(text.find("quoted-printable\r\n\r\na\r\nb\r\n--"), std::string::npos);
  EXPECT_NE(text.find("quoted-printable\r\n\r\na=0D=0Ab\r\n--"), std::string::npos);
}

TEST(MessageWriter, WritingChangesOnlyTheOutput) {
  ComposedMessage m = reportMessage();
  ASSERT_TRUE(m.addEncapsulatedMessage(parsedText("Subject: Inner\r\n\r\nbody")));
  ASSERT_TRUE(m.addHeader("X-A", "1"));
  // The copy is taken after the last add call, so any difference found later comes from the write.
  // This message has no free entities, so the removal of replaced entity headers isn't part of the
  // comparison.
  const ComposedMessage before = m;
  written(m, false);
  m.outputText.clear();
  EXPECT_EQ(m.authors, before.authors);
  EXPECT_EQ(m.to, before.to);
  EXPECT_EQ(m.headers, before.headers);
  EXPECT_EQ(m.bodyText, before.bodyText);
  EXPECT_EQ(m.attachments.size(), before.attachments.size());
  EXPECT_EQ(m.attachments[0].file.data, before.attachments[0].file.data);
  EXPECT_EQ(m.encapsulated.size(), 1u);
  // The enclosed message is compared through its text form, which shows that writing it into the
  // outer message left its content as it was.
  EXPECT_EQ(reserialise(m.encapsulated[0]), reserialise(before.encapsulated[0]));
  EXPECT_EQ(m.lastError, before.lastError);
}

// outputTextPointer gives null for empty text and not a pointer to an empty string, so callers
// have to test it before use. After a write it holds the same characters as outputText.
TEST(MessageWriter, ClearOutputEmptiesTheText) {
  ComposedMessage m = reportMessage();
  written(m, false);
  ASSERT_NE(m.outputTextPointer(), nullptr);
  EXPECT_EQ(std::string(m.outputTextPointer()), m.outputText);
  m.clearOutput();
  EXPECT_EQ(m.outputTextPointer(), nullptr);
  EXPECT_TRUE(m.outputText.empty());
}

}  // namespace
}  // namespace kvo
