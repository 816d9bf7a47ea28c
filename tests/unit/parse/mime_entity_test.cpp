/*
 * Checks how a MimeEntity is cut from raw text into a header list and a body, and what can then be
 * read from that list. splitRawText consumes rawText and replaces headers and bodyText, so each
 * split test looks at all three. Header lookup, encoding checks and the content and disposition
 * classes need the headers alone, so their tests may fill the list by hand and never split. Where
 * a name occurs twice, the encoding and class checks go by its first header.
 */
#include "parse/mime_entity.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "kvo_email.h"
#include "parse_test_text.h"

namespace kvo {
namespace {

using test::crlf;
using Headers = test::NameValues;
using Maybe = std::optional<std::string>;

// Turns the records into plain name-value pairs that EXPECT_EQ can compare and print. Order and
// duplicate names are kept, so a reordered or merged list fails.
Headers headersOf(const MimeEntity& entity) { return test::nameValuesOf(entity.headers); }

// One row of the split table. An empty optional in body means that no body was found, which
// differs from a body of zero length: "A: 1" followed by one empty line and nothing else gives no
// body.
struct SplitCase {
  const char* label;
  std::string text;
  bool headersOnly;
  Headers headers;
  Maybe body;
};

// A header line runs to CR LF, and a line that starts with a space or tab continues the value
// before it, breaks included. One space after the colon is dropped, so "Subject:  x" gives " x",
// while a tab stays. Names lose their spaces but not tabs: " Z : 3" gives "Z", "Y\t: 2" gives
// "Y\t". Lines without a colon or without a name are dropped, and the headers after them are still
// read.
TEST(RawTextSplit, HeadersAndBody) {
  const std::nullopt_t none = std::nullopt;
  const SplitCase cases[] = {
      {"all headers", crlf("From: a\nTo: b\n"), false, {{"From", "a"}, {"To", "b"}}, none},
      {"all headers, no final line end", "A: 1\r\nB: 2", false, {{"A", "1"}, {"B", "2"}}, none},
      {"empty line at the very end", crlf("A: 1\n\n"), false, {{"A", "1"}}, none},
      {"body is one line end", crlf("A: 1\n\n\n"), false, {{"A", "1"}}, "\r\n"},
      {"opens with an empty line", crlf("\nbody\n"), false, {}, crlf("body\n")},
      {"spaces, then an empty line", crlf("   \nbody"), false, {}, "body"},
      {"only an empty line", "\r\n", false, {}, none},
      {"no space after the colon", crlf("Subject:x\n\nb"), false, {{"Subject", "x"}}, "b"},
      {"two spaces after the colon", crlf("Subject:  x\n\nb"), false, {{"Subject", " x"}}, "b"},
      {"tab after the colon", crlf("Subject:\tx\n\nb"), false, {{"Subject", "\tx"}}, "b"},
      {"empty value", crlf("A:\n\nb"), false, {{"A", ""}}, "b"},
      {"folded value keeps its breaks",
       crlf("Subject: a\n b\n\t c\nX: y\n\nbody"),
       false,
       {{"Subject", "a\r\n b\r\n\t c"}, {"X", "y"}},
       "body"},
      {"dropped lines keep the order of the rest",
       crlf(" Z : 3\nNoColon\n:first\nX: 1\nY\t: 2\n\nb"),
       false,
       {{"Z", "3"}, {"X", "1"}, {"Y\t", "2"}},
       "b"},
      {"name of spaces only", crlf("   : v\nX: 1\n\nb"), false, {{"X", "1"}}, "b"},
      {"colon in the value", crlf("Date: 10:20:30\n\nb"), false, {{"Date", "10:20:30"}}, "b"},
      {"same name twice", crlf("To: a\nto: b\n\nb"), false, {{"To", "a"}, {"to", "b"}}, "b"},
      {"final bare CR stays in the value", "A: 1\r\nB: 2\r", false, {{"A", "1"}, {"B", "2\r"}}, none},
      {"bare LF does not end a header line", "A: 1\nB: 2\r\n\r\nbody", false, {{"A", "1\nB: 2"}}, "body"},
      {"body keeps everything after the empty line",
       crlf("A: 1\n\n\nx\n\n"),
       false,
       {{"A", "1"}},
       crlf("\nx\n\n")},
      {"headers only drops the body", crlf("A: 1\n\nbody"), true, {{"A", "1"}}, none},
      {"headers only, no headers", crlf("\nbody"), true, {}, none},
  };
  for (const SplitCase& c : cases) {
    MimeEntity entity{std::string_view(c.text)};
    entity.splitRawText(c.headersOnly);
    EXPECT_EQ(headersOf(entity), c.headers) << c.label;
    EXPECT_EQ(entity.bodyText, c.body) << c.label;
    // The raw text is gone after the split even when headersOnly discarded the body, so a second
    // split cannot bring the body back.
    EXPECT_FALSE(entity.rawText.has_value()) << c.label;
  }
}

// The old header and body are planted to show that a split replaces what was there instead of
// adding to it. This holds for an empty raw text and, for the headers, also for one that was never
// set.
TEST(RawTextSplit, EmptyAndAbsentRawText) {
  MimeEntity empty{std::string_view("")};
  empty.headers.push_back({"Old", "header"});
  empty.bodyText = "old body";
  empty.splitRawText(false);
  EXPECT_TRUE(empty.headers.empty());
  EXPECT_FALSE(empty.bodyText.has_value());
  EXPECT_FALSE(empty.rawText.has_value());

  MimeEntity absent;
  absent.headers.push_back({"Old", "header"});
  absent.splitRawText(false);
  EXPECT_TRUE(absent.headers.empty());
}

TEST(RawTextSplit, TextEndsAtTheFirstNul) {
  // The length is given because the constructor without it would stop at the NUL. 10 bytes of
  // header, 4 of line ends, 4 of "body", the NUL and 6 of "hidden" make 25.
  const std::string text("Subject: a\r\n\r\nbody\0hidden", 25);
  MimeEntity copied{std::string_view(text)};
  copied.splitRawText(false);
  EXPECT_EQ(copied.bodyText, "body");

  MimeEntity moved{std::string(text)};
  moved.splitRawText(false);
  EXPECT_EQ(moved.bodyText, "body");

  MimeEntity set;
  ASSERT_TRUE(set.setRawText(std::string_view(text)));
  EXPECT_EQ(set.rawText, "Subject: a\r\n\r\nbody");
  // Setting no text counts as success: it returns true, clears the earlier text and leaves
  // lastError at 1.
  ASSERT_TRUE(set.setRawText(std::nullopt));
  EXPECT_FALSE(set.rawText.has_value());
  EXPECT_EQ(set.lastError, 1);
}

TEST(RawTextSplit, LargeBodyIsMovedNotCopied) {
  std::string text = crlf("Content-Type: application/octet-stream\n\n");
  text.append(1 << 20, 'x');
  MimeEntity entity{std::move(text)};
  // Read before the split, which resets rawText. The pointer serves only to compare addresses
  // afterwards.
  const char* buffer = entity.rawText->data();
  entity.splitRawText(false);
  ASSERT_TRUE(entity.bodyText.has_value());
  EXPECT_EQ(entity.bodyText->size(), size_t{1} << 20);
  // The body is a view of the raw text's buffer, not a copy.
  EXPECT_EQ(entity.bodyText->data(), buffer + crlf("Content-Type: application/octet-stream\n\n").size());
}

TEST(HeaderLookup, ByNameAndOccurrence) {
  // The string made by crlf dies at the end of this statement, so the entity must hold its own
  // copy of the text for the split on the next line.
  MimeEntity entity{std::string_view(crlf("Received: r0\nreceived: r1\nSubject: s\nRECEIVED: r2\n\nb"))};
  entity.splitRawText(false);
  EXPECT_EQ(entity.headerValue("Received"), "r0");
  EXPECT_EQ(entity.headerValue("received", 1), "r1");
  EXPECT_EQ(entity.headerValue("Received", 2), "r2");
  // A negative occurrence is accepted: with r0, r1 and r2 present, -1 gives the middle one, not
  // the last.
  EXPECT_EQ(entity.headerValue("Received", -1), "r1");
  EXPECT_EQ(entity.headerValue("Received", 3), std::nullopt);
  EXPECT_EQ(entity.headerValue("SUBJECT"), "s");
  EXPECT_EQ(entity.headerValue("Subject", 1), std::nullopt);
  EXPECT_EQ(entity.headerValue("Subjec"), std::nullopt);
  // INT_MIN cannot be negated in an int, so a lookup that flips the sign of the index must treat
  // it apart. The expected answer is no value.
  EXPECT_EQ(entity.headerValue("Received", INT_MIN), std::nullopt);
  EXPECT_EQ(entity.headerCount(), 4);
}

// Builds an entity straight from a header list, with no raw text and no split, so values reach the
// checks exactly as the table spells them.
MimeEntity entityWith(std::vector<HeaderField> headers) {
  MimeEntity entity;
  entity.headers = std::move(headers);
  return entity;
}

// A missing header counts as 7bit, but an empty value is unrecognised. Case, leading spaces and a
// trailing comment do not matter, while a fold in the middle of the word breaks it: "base\r\n 64"
// is not base64.
TEST(Encodings, TestAndUnrecognised) {
  struct Case {
    std::optional<const char*> value;
    const char* matching;  // the one known name the test accepts, or null
  };
  const Case cases[] = {
      {std::nullopt, "7bit"},
      {"7bit", "7bit"},
      {"8BIT", "8bit"},
      {"Binary", "binary"},
      {"quoted-printable", "quoted-printable"},
      {"  BASE64 (with a comment)", "base64"},
      {"base\r\n 64", nullptr},
      {"x-uuencode", nullptr},
      {"", nullptr},
  };
  const char* known[] = {"7bit", "8bit", "binary", "quoted-printable", "base64"};
  for (const Case& c : cases) {
    std::vector<HeaderField> headers = {{"X", "y"}};
    if (c.value) {
      headers.push_back({"Content-Transfer-Encoding", *c.value});
      headers.push_back({"Content-Transfer-Encoding", "base64"});  // later ones are not used
    }
    const MimeEntity entity = entityWith(headers);
    const std::string label = c.value ? *c.value : "(no header)";
    // Each value is tried against all five names, so one that matched a second name by mistake
    // would fail too.
    for (const char* name : known) {
      // The null test must come first, as a string_view cannot be made from a null pointer.
      // Comparing through string_view compares the characters, not the addresses of the literals.
      const bool expected = c.matching != nullptr && std::string_view(name) == c.matching;
      EXPECT_EQ(entity.hasEncoding(name), expected) << label << " / " << name;
    }
    EXPECT_EQ(entity.hasUnrecognisedEncoding(), c.matching == nullptr) << label;
  }
  // hasEncoding also matches a token outside the known five, and ignores case in the header name
  // and in the token.
  EXPECT_TRUE(entityWith({{"content-transfer-encoding", "x-token"}}).hasEncoding("X-TOKEN"));
}

// The type needs a slash to be parsed: "TEXT" is Unparsed, "Text/" is Text. Only alternative and
// digest have a class of their own among the multipart subtypes; an empty or different subtype
// gives Multipart.
TEST(Classes, ContentClassFollowsTheFirstContentType) {
  const std::pair<std::optional<const char*>, ContentClass> cases[] = {
      {std::nullopt, ContentClass::None},
      {"", ContentClass::Unparsed},
      {"plain", ContentClass::Unparsed},
      {"/plain", ContentClass::Unparsed},
      {"text/plain", ContentClass::Text},
      {"TEXT", ContentClass::Unparsed},
      {"Text/", ContentClass::Text},
      {"image/png", ContentClass::Media},
      {"Audio/basic", ContentClass::Media},
      {"video/mp4", ContentClass::Media},
      {"application/pdf", ContentClass::Media},
      {"message/rfc822", ContentClass::Message},
      {"multipart/mixed; boundary=x", ContentClass::Multipart},
      {"multipart/", ContentClass::Multipart},
      {"multipart/related", ContentClass::Multipart},
      {"Multipart/ALTERNATIVE", ContentClass::Alternative},
      {"multipart/digest", ContentClass::Digest},
      {"model/vrml", ContentClass::Other},
      {"x-unknown/thing", ContentClass::Other},
  };
  for (const auto& [value, expected] : cases) {
    std::vector<HeaderField> headers;
    // The second header would give Media, so a lookup that took the last one fails in the rows
    // that expect another class.
    if (value) headers = {{"Content-Type", *value}, {"Content-Type", "application/pdf"}};
    EXPECT_EQ(entityWith(headers).contentClass(), expected) << (value ? *value : "(no header)");
  }
}

TEST(Classes, DispositionClassFollowsTheFirstDisposition) {
  const std::pair<std::optional<const char*>, DispositionClass> cases[] = {
      {std::nullopt, DispositionClass::None},
      {"", DispositionClass::Unparsed},
      {";filename=x", DispositionClass::Unparsed},
      {"inline", DispositionClass::Inline},
      {"INLINE; filename=a", DispositionClass::Inline},
      {"attachment; filename=r.pdf", DispositionClass::Attachment},
      {"form-data; name=x", DispositionClass::Other},
  };
  for (const auto& [value, expected] : cases) {
    std::vector<HeaderField> headers;
    // The first name is in lower case on purpose. A lookup that minded case would skip it and find
    // "attachment", and the inline rows would fail.
    if (value) headers = {{"content-disposition", *value}, {"Content-Disposition", "attachment"}};
    EXPECT_EQ(entityWith(headers).dispositionClass(), expected) << (value ? *value : "(no header)");
  }
}

TEST(MimeEntityCopies, AreDeep) {
  MimeEntity original{std::string_view(crlf("A: 1\n\nbody"))};
  original.splitRawText(false);
  original.lastError = EMAIL_ERR_INVALID_PARAMETER;
  // The original is changed only after the copy is taken, so a header list or body shared between
  // the two would show up in the copy.
  MimeEntity copy = original;
  original.headers[0].value = "changed";
  original.discardBody();
  EXPECT_EQ(headersOf(copy), (Headers{{"A", "1"}}));
  EXPECT_EQ(copy.bodyText, "body");
  EXPECT_EQ(copy.lastError, EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_FALSE(original.bodyText.has_value());
}

}  // namespace
}  // namespace kvo
