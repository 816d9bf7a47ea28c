/*
 * Checks the full parse of a message: headers are split off, address headers become address lists,
 * and the body becomes the entities in parts. A multipart that can be split gives one entity for
 * each part; otherwise a message with a body becomes a single entity. Each entity is then sorted
 * by class, disposition and encoding, and its position in parts goes into the body, attachment or
 * encapsulated list. Those lists hold positions, so they are valid only as long as parts keeps its
 * order. Parsing goes one level deep: a nested multipart or message stays an entity with its text.
 */
#include "parse/parsed_message.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kvo_email.h"
#include "parse_test_text.h"
#include "unit/parsed_text.h"

namespace kvo {
namespace {

using test::crlf;
using testing::parsedText;
using Indexes = std::vector<int32_t>;

// The three index lists of a message, compared together. The numbers are positions in parts, and
// in the tables below each entity stands in exactly one list. The comparison minds order, so each
// list must follow the order of the entities.
struct Sorted {
  Indexes bodies, attachments, encapsulated;
  friend bool operator==(const Sorted&, const Sorted&) = default;
};

// Found by GoogleTest through the namespace of Sorted; it shows all three lists when a comparison
// fails, so an entity that landed in the wrong one is easy to spot.
void PrintTo(const Sorted& s, std::ostream* os) {
  auto list = [os](const Indexes& l) {
    *os << "[";
    for (int32_t i : l) *os << i << " ";
    *os << "]";
  };
  *os << "bodies ";
  list(s.bodies);
  *os << " attachments ";
  list(s.attachments);
  *os << " encapsulated ";
  list(s.encapsulated);
}

Sorted sortedOf(const ParsedMessage& m) {
  return {m.bodyIndexes, m.attachmentIndexes, m.encapsulatedIndexes};
}

// Follows one small message through every stage: headers in order, address lists, entities,
// sorting, and what is left in the message afterwards.
TEST(ParsedMessage, WorkedExample) {
  ParsedMessage message =
      parsedText(crlf("From: Ann <a@b>\n"
                      "To: c@d\n"
                      "Subject: Hi\n"
                      "Content-Type: multipart/mixed; boundary=XX\n"
                      "\n"
                      "preamble\n"
                      "--XX\n"
                      "Content-Type: text/plain\n"
                      "\n"
                      "Hello\n"
                      "--XX\n"
                      "Content-Type: application/pdf\n"
                      "Content-Disposition: attachment; filename=r.pdf\n"
                      "Content-Transfer-Encoding: base64\n"
                      "\n"
                      "JVBERi0x\n"
                      "--XX--\n"
                      "epilogue\n"));
  ASSERT_EQ(message.headerCount(), 4);
  EXPECT_EQ(message.headers[0].name, "From");
  EXPECT_EQ(message.headers[1].name, "To");
  EXPECT_EQ(message.headers[2].name, "Subject");
  EXPECT_EQ(message.headers[3].name, "Content-Type");

  const AddressList& from = message.addressList(ADDRESS_FROM);
  ASSERT_EQ(from.mailboxCount(), 1);
  EXPECT_EQ(from.mailboxAt(0).address, "a@b");
  EXPECT_EQ(from.mailboxAt(0).name, "Ann");
  const AddressList& to = message.addressList(ADDRESS_TO);
  ASSERT_EQ(to.mailboxCount(), 1);
  EXPECT_EQ(to.mailboxAt(0).address, "c@d");
  // A bare address has no name at all, which is different from an empty name.
  EXPECT_FALSE(to.mailboxAt(0).name.has_value());

  ASSERT_EQ(message.entityCount(), 2);
  const MimeEntity& text = message.parts[0];
  ASSERT_EQ(text.headerCount(), 1);
  EXPECT_EQ(text.headers[0].name, "Content-Type");
  EXPECT_EQ(text.headers[0].value, "text/plain");
  EXPECT_EQ(text.bodyText, "Hello");
  const MimeEntity& pdf = message.parts[1];
  EXPECT_EQ(pdf.headerCount(), 3);
  // The body is still in its base64 form. Parsing cuts the text but does not decode it.
  EXPECT_EQ(pdf.bodyText, "JVBERi0x");
  EXPECT_EQ(sortedOf(message), (Sorted{{0}, {1}, {}}));

  // The split moves the text on into the entities, so the message itself keeps neither the raw
  // text nor the body.
  EXPECT_FALSE(message.bodyText.has_value());
  EXPECT_FALSE(message.rawText.has_value());
  // Text before the first delimiter and after the closing one belongs to no entity, so neither
  // word may turn up.
  for (const MimeEntity& entity : message.parts) {
    for (const char* word : {"preamble", "epilogue"}) {
      EXPECT_EQ(entity.bodyText->find(word), std::string::npos) << word;
    }
  }
}

// One row of the sorting table: the message text, how many entities it gives, and where each of
// them goes.
struct SortCase {
  const char* label;
  std::string text;
  int32_t entities;
  Sorted sorted;
};

// Builds a multipart message with boundary P: each part follows a "--P" line, and "--P--" ends the
// list. Parts are written with "\n" and converted here in one go. A part that begins with "\n" has
// no headers. The result starts with its Content-Type line, so a caller can put more header lines
// in front.
std::string multipart(const char* subtype, std::vector<std::string> parts) {
  std::string text = std::string("Content-Type: multipart/") + subtype + "; boundary=P\n\n";
  for (const std::string& part : parts) text += "--P\n" + part + "\n";
  return crlf(text + "--P--\n");
}

// In mixed, the first text entity that is not marked as something other than inline becomes the
// body, and later texts are attachments. In alternative, every text entity is a body whatever its
// disposition. In digest, parts with a missing or unparsed type are messages, while typed text
// follows the mixed rule. Under every subtype, media, other types and nested multiparts are
// attachments, and message/rfc822 is encapsulated.
TEST(ParsedMessage, SortsEntitiesIntoBodiesAttachmentsAndMessages) {
  const std::string plain = "Content-Type: text/plain\n\nplain";
  const std::string html = "Content-Type: text/html\n\n<p>html</p>";
  const std::string pdf = "Content-Type: application/pdf\n\n%PDF";
  // The empty line comes first, so the part has no headers and its class is None, not Unparsed as
  // in the next text.
  const std::string untyped = "\nuntyped";
  const std::string unparsed = "Content-Type: garbage\n\nunparsed";
  // "Subject: inner" follows the empty line, so it is body text of this part and not one of its
  // headers.
  const std::string rfc822 = "Content-Type: message/rfc822\n\nSubject: inner\n\nx";
  const std::string textAttachment = "Content-Type: text/plain\nContent-Disposition: attachment\n\nfile";
  const std::string textOther = "Content-Type: text/plain\nContent-Disposition: x-other\n\nfile";
  const std::string textInline = "Content-Type: text/plain\nContent-Disposition: inline\n\ninline";
  // An unrecognised encoding outweighs the text type: such a part becomes an attachment and leaves
  // the place of the body to the next text.
  const std::string uuencoded = "Content-Type: text/plain\nContent-Transfer-Encoding: x-uuencode\n\nbegin";
  // It has a boundary of its own, N, so the outer split by P passes over its delimiters and it
  // stays one entity.
  const std::string nested = "Content-Type: multipart/alternative; boundary=N\n\n--N\n\nx\n--N--";
  const std::string otherType = "Content-Type: x-world/x-vrml\n\nworld";
  // A multipart that cannot be split, for want of a boundary or because it is encoded, becomes one
  // attachment with the whole body. One that can be split but has no usable delimiter gives no
  // entities, because the split itself succeeds. A message with nothing after its headers gives
  // none either, as it has no body to make an entity from.
  const SortCase cases[] = {
      // Messages that are one entity.
      {"no Content-Type", crlf("Subject: s\n\nbody"), 1, {{0}, {}, {}}},
      {"opens with an empty line", crlf("\nbody"), 1, {{0}, {}, {}}},
      {"text/plain", crlf("Content-Type: text/plain\n\nbody"), 1, {{0}, {}, {}}},
      {"unparsed Content-Type", crlf("Content-Type: nonsense\n\nbody"), 1, {{0}, {}, {}}},
      {"text with attachment disposition",
       crlf("Content-Type: text/plain\nContent-Disposition: attachment\n\nb"),
       1,
       {{}, {0}, {}}},
      {"text with other disposition", crlf("Content-Disposition: x-y\n\nb"), 1, {{}, {0}, {}}},
      {"text inline", crlf("Content-Disposition: inline\n\nb"), 1, {{0}, {}, {}}},
      {"media", crlf("Content-Type: image/gif\n\nGIF89a"), 1, {{}, {0}, {}}},
      {"other type", crlf("Content-Type: chemical/x-pdb\n\natoms"), 1, {{}, {0}, {}}},
      {"message", crlf("Content-Type: message/rfc822\n\nSubject: in\n\nx"), 1, {{}, {}, {0}}},
      {"unrecognised encoding",
       crlf("Content-Type: text/plain\nContent-Transfer-Encoding: x-uuencode\n\nbegin"),
       1,
       {{}, {0}, {}}},
      {"multipart without boundary",
       crlf("Content-Type: multipart/mixed\n\n--P\n\nx\n--P--"),
       1,
       {{}, {0}, {}}},
      {"base64 multipart",
       crlf("Content-Type: multipart/mixed; boundary=P\nContent-Transfer-Encoding: base64\n\n--P\n\nx"),
       1,
       {{}, {0}, {}}},
      {"no body at all", crlf("Subject: only headers\n"), 0, {{}, {}, {}}},
      {"headers and an empty line only", crlf("Subject: s\n\n"), 0, {{}, {}, {}}},
      // Multipart messages.
      {"mixed: plain, html", multipart("mixed", {plain, html}), 2, {{0}, {1}, {}}},
      {"mixed: first text is an attachment", multipart("mixed", {textAttachment, plain}), 2, {{1}, {0}, {}}},
      {"mixed: other disposition is an attachment",
       multipart("mixed", {textOther, plain}),
       2,
       {{1}, {0}, {}}},
      {"mixed: inline text can be the body", multipart("mixed", {textInline, plain}), 2, {{0}, {1}, {}}},
      {"mixed: untyped and unparsed parts", multipart("mixed", {untyped, unparsed}), 2, {{0}, {1}, {}}},
      {"mixed: alternative and pdf", multipart("mixed", {nested, pdf}), 2, {{}, {0, 1}, {}}},
      {"mixed: message and other", multipart("mixed", {rfc822, otherType}), 2, {{}, {1}, {0}}},
      {"mixed: unrecognised encoding first", multipart("mixed", {uuencoded, plain}), 2, {{1}, {0}, {}}},
      {"related counts as mixed", multipart("related", {html, pdf}), 2, {{0}, {1}, {}}},
      {"alternative: plain, html", multipart("alternative", {plain, html}), 2, {{0, 1}, {}, {}}},
      {"alternative: text bodies whatever the disposition",
       multipart("alternative", {textAttachment, untyped, unparsed}),
       3,
       {{0, 1, 2}, {}, {}}},
      {"alternative: media, message, nested, other",
       multipart("alternative", {pdf, rfc822, nested, otherType}),
       4,
       {{}, {0, 2, 3}, {1}}},
      {"alternative: unrecognised encoding", multipart("alternative", {uuencoded, plain}), 2, {{1}, {0}, {}}},
      {"digest: untyped parts are messages",
       multipart("digest", {untyped, untyped, unparsed}),
       3,
       {{}, {}, {0, 1, 2}}},
      {"digest: text takes the first-body rule",
       multipart("digest", {untyped, plain, html, textAttachment}),
       4,
       {{1}, {2, 3}, {0}}},
      {"digest: media and rfc822", multipart("digest", {pdf, rfc822}), 2, {{}, {0}, {1}}},
      {"close delimiter first",
       crlf("Content-Type: multipart/mixed; boundary=P\n\n--P--\n--P\n\nx\n"),
       0,
       {{}, {}, {}}},
      {"no delimiter at all",
       crlf("Content-Type: multipart/mixed; boundary=P\n\nno parts here\n"),
       0,
       {{}, {}, {}}},
  };
  for (const SortCase& c : cases) {
    const ParsedMessage message = parsedText(c.text);
    EXPECT_EQ(message.entityCount(), c.entities) << c.label;
    EXPECT_EQ(sortedOf(message), c.sorted) << c.label;
    // Holds in every row: the body was cut into parts, handed to the single entity, or never
    // there.
    EXPECT_FALSE(message.bodyText.has_value()) << c.label;
  }
}

TEST(ParsedMessage, WholeMessageEntityHoldsHeadersAndBody) {
  const ParsedMessage message = parsedText(crlf("Subject: s\nContent-Type: text/plain\n\nline 1\nline 2\n"));
  ASSERT_EQ(message.entityCount(), 1);
  // The entity gets a copy of the headers and the message keeps its own, so both can be asked for
  // them. The body, in contrast, is found only in the entity.
  EXPECT_EQ(message.parts[0].headers, message.headers);
  EXPECT_EQ(message.parts[0].bodyText, crlf("line 1\nline 2\n"));
  EXPECT_FALSE(message.bodyWasSplit);
}

// Header names are matched without regard to case, and a second header of the same name adds
// nothing: TO does not extend To. The folded To value is read as one list with two mailboxes.
TEST(ParsedMessage, AddressListsUseTheFirstHeaderOfEachName) {
  const ParsedMessage message =
      parsedText(crlf("from: Ann <a@x>\n"
                      "Sender: s@x\n"
                      "Reply-To: Team: r1@x, r2@x;\n"
                      "To: t1@x,\n t2@x\n"
                      "TO: ignored@x\n"
                      "Cc: \"Doe, J.\" <c@x>\n"
                      "BCC: undisclosed-recipients:;\n"
                      "\n"
                      "b"));
  const auto address = [&](AddressField field, int32_t i) {
    return message.addressList(field).mailboxAt(i).address;
  };
  EXPECT_EQ(address(ADDRESS_FROM, 0), "a@x");
  EXPECT_EQ(address(ADDRESS_SENDER, 0), "s@x");
  // Members of a group do not count as mailboxes of the list. "Team: r1@x, r2@x;" gives no
  // mailboxes and one group with two members.
  EXPECT_EQ(message.addressList(ADDRESS_REPLY_TO).mailboxCount(), 0);
  ASSERT_EQ(message.addressList(ADDRESS_REPLY_TO).groupCount(), 1);
  EXPECT_EQ(message.addressList(ADDRESS_REPLY_TO).memberCountAt(0), 2);
  ASSERT_EQ(message.addressList(ADDRESS_TO).mailboxCount(), 2);
  EXPECT_EQ(address(ADDRESS_TO, 1), "t2@x");
  // The comma stands inside quotes, so it does not separate two addresses, and the quotes are not
  // part of the name.
  EXPECT_EQ(message.addressList(ADDRESS_CC).mailboxAt(0).name, "Doe, J.");
  EXPECT_EQ(message.addressList(ADDRESS_BCC).groupNameAt(0), "undisclosed-recipients");
  // Both To headers stay in the header list.
  EXPECT_EQ(message.headerValue("To", 1), "ignored@x");
}

// The three parts are text, image and message, in that order, so each list holds one index: 0, 1
// and 2. This lets the test tell a position in a list from a position in parts.
TEST(ParsedMessage, IndexedAccessChecksTheIndex) {
  ParsedMessage message =
      parsedText(multipart("mixed", {"\nbody", "Content-Type: image/png\n\npng",
                                     "Content-Type: message/rfc822\n\nSubject: in\n\nx"}));
  ASSERT_EQ(message.bodyCount(), 1);
  ASSERT_EQ(message.attachmentCount(), 1);
  ASSERT_EQ(message.encapsulatedCount(), 1);
  // The numbers in bodyIndexes are meant for entityAt, which counts over all entities.
  EXPECT_EQ(message.entityAt(message.bodyIndexes[0])->bodyText, "body");
  EXPECT_EQ(message.attachmentAt(0)->bodyText, "png");
  EXPECT_EQ(message.encapsulatedAt(0)->bodyText, crlf("Subject: in\n\nx"));
  // The pointers are equal, not just the contents: both calls lead to the same element of parts,
  // and no copy is made.
  EXPECT_EQ(message.entityAt(2), message.encapsulatedAt(0));
  EXPECT_EQ(message.lastError, 1);
  // Index 1 exists in parts but not among the attachments, of which there is one. The index counts
  // within the attachment list.
  EXPECT_EQ(message.attachmentAt(1), nullptr);
  EXPECT_EQ(message.lastError, EMAIL_ERR_INVALID_PARAMETER);
  // Set back to 1 so that the next check sees the error of its own call and not the one before.
  message.lastError = 1;
  EXPECT_EQ(message.encapsulatedAt(-1), nullptr);
  EXPECT_EQ(message.lastError, EMAIL_ERR_INVALID_PARAMETER);
  message.lastError = 1;
  EXPECT_EQ(message.entityAt(3), nullptr);
  EXPECT_EQ(message.lastError, EMAIL_ERR_INVALID_PARAMETER);
}

TEST(ParsedMessage, ParsingAgainStartsFromEmptyLists) {
  ParsedMessage message = parsedText(multipart("mixed", {"\nbody", "Content-Type: image/png\n\npng"}));
  ASSERT_EQ(message.entityCount(), 2);
  message.takeRawText(crlf("To: x@y\n\nsecond"));
  message.parse(true);
  // Three would mean that the two entities of the first message were still there.
  EXPECT_EQ(message.entityCount(), 1);
  EXPECT_EQ(sortedOf(message), (Sorted{{0}, {}, {}}));
  // Neither text has a From header. The call still returns a list that can be asked for its count,
  // and the list is empty.
  EXPECT_EQ(message.addressList(ADDRESS_FROM).mailboxCount(), 0);
  EXPECT_EQ(message.addressList(ADDRESS_TO).mailboxCount(), 1);
}

TEST(ParsedMessage, ParseWithoutSplitUsesHeadersAndBodyInPlace) {
  // As the view dialog shows a part as a message: the entity was split before.
  MimeEntity entity{
      std::string_view(multipart("alternative", {"\nplain", "Content-Type: text/html\n\nhtml"}))};
  // Needed first, because parse(false) takes headers and body as they stand and does not look at
  // raw text.
  entity.splitRawText(false);
  ParsedMessage message;
  // Assigns only the MimeEntity part of the message. The members that ParsedMessage adds are left
  // as they were, and parse fills them.
  static_cast<MimeEntity&>(message) = entity;
  message.parse(false);
  EXPECT_EQ(message.entityCount(), 2);
  EXPECT_EQ(sortedOf(message), (Sorted{{0, 1}, {}, {}}));
}

TEST(ParsedMessage, CopiesAreDeep) {
  // The extra header lines already end in CR LF and go in front of the Content-Type line that
  // multipart writes, so all of them form one header block.
  ParsedMessage original = parsedText("From: Ann <a@x>\r\nCc: G: b@x;\r\n" +
                                      multipart("mixed", {"\nbody", "Content-Type: image/png\n\npng"}));
  ParsedMessage copy = original;
  original.parts[0].bodyText = "changed";
  original.attachmentIndexes.clear();
  original.addressLists[ADDRESS_FROM].reset();
  // Reaches down to the members inside a group, the deepest level of an address list, where
  // sharing between copies would be easiest to overlook.
  original.addressLists[ADDRESS_CC].groups[0].members.clear();
  EXPECT_EQ(copy.parts[0].bodyText, "body");
  EXPECT_EQ(copy.attachmentIndexes, Indexes{1});
  EXPECT_EQ(copy.addressList(ADDRESS_FROM).mailboxAt(0).name, "Ann");
  EXPECT_EQ(copy.addressList(ADDRESS_CC).memberCountAt(0), 1);
  EXPECT_TRUE(copy.bodyWasSplit);
}

// Each fixture is a complete message file, read as binary so that its line ends and 8-bit bytes
// reach the parser unchanged.
TEST(ParsedMessage, FixturesFromSenders) {
  {
    const ParsedMessage m = parsedText(test::readFixture("sender_quirks.eml"));
    // The envelope line reads as a header with an odd name; the stray line is dropped.
    EXPECT_EQ(m.headers[0].name, "From ann@example.org Tue Jan  7 08");
    EXPECT_EQ(m.headerCount(), 6);
    // Bytes above 127 come through as they are: parsing does not convert the character set.
    EXPECT_EQ(m.addressList(ADDRESS_FROM).mailboxAt(0).name, "J\xf6rg M\xfcller");
    EXPECT_EQ(m.addressList(ADDRESS_FROM).mailboxAt(0).address, "joerg@example.de");
    // The literal is cut in two because a hex escape takes in every hex digit that follows.
    // Without the break, the "e" would become part of the escape before it.
    EXPECT_EQ(m.headerValue("Subject"),
              "Gr\xfc\xdf"
              "e aus K\xf6ln");
    // The first Content-Type decides.
    ASSERT_EQ(m.entityCount(), 2);
    // Bare LF does not count as a line end for the parser and stays in the body.
    EXPECT_EQ(m.parts[0].bodyText, "Zeile eins\nZeile zwei\n\xe4\xf6\xfc");
    // Without a closing delimiter the last part runs to the end of the text, so its final line end
    // is kept.
    EXPECT_EQ(m.parts[1].bodyText, "no close delimiter follows\r\n");
    EXPECT_EQ(sortedOf(m), (Sorted{{0}, {1}, {}}));
  }
  {
    const ParsedMessage m = parsedText(test::readFixture("nested_early_close.eml"));
    // The outer body ends where the inner part closed it.
    ASSERT_EQ(m.entityCount(), 2);
    // The inner delimiter line is plain text here, since the part is not split any further. It is
    // sorted as one attachment.
    EXPECT_EQ(m.parts[1].bodyText, crlf("--INNER\nContent-Type: text/plain\n\ninner text"));
    EXPECT_EQ(sortedOf(m), (Sorted{{0}, {1}, {}}));
  }
  {
    const ParsedMessage m = parsedText(test::readFixture("mixed_attachments.eml"));
    ASSERT_EQ(m.entityCount(), 5);
    // A message may have entities and still no body: four attachments and one encapsulated
    // message.
    EXPECT_EQ(sortedOf(m), (Sorted{{}, {0, 1, 2, 4}, {3}}));
    EXPECT_EQ(m.parts[0].contentClass(), ContentClass::Alternative);
    // Being inline does not by itself make an entity a body: this one is in the attachment list
    // above.
    EXPECT_EQ(m.parts[2].dispositionClass(), DispositionClass::Inline);
  }
  {
    const ParsedMessage m = parsedText(test::readFixture("digest.eml"));
    EXPECT_EQ(sortedOf(m), (Sorted{{2}, {}, {0, 1}}));
  }
  {
    const ParsedMessage m = parsedText(test::readFixture("alternative.eml"));
    EXPECT_EQ(sortedOf(m), (Sorted{{0, 1}, {}, {}}));
  }
}

TEST(ParsedMessage, LargeSingleBodyIsMovedThrough) {
  std::string text = crlf("Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n");
  text.append(4 << 20, 'A');
  ParsedMessage message;
  message.takeRawText(std::move(text));
  // Has to be read before parse, which leaves rawText without a value.
  const char* buffer = message.rawText->data();
  message.parse(true);
  ASSERT_EQ(message.entityCount(), 1);
  // The raw text's buffer ends up as the entity's body: no copy was made.
  EXPECT_EQ(message.parts[0].bodyText->data(), buffer);
}

}  // namespace
}  // namespace kvo
