/*
 * Pins down what the read-side functions return for a parsed message: mailboxes and groups by
 * index, subject and date text, the chosen body, cleaned file names, and copies of parts and
 * enclosed messages. The tests feed short literal texts through parsed() and compare the results
 * with tables or single values. Many lookups that must fail are preceded by setting lastError to
 * 1, so the code found afterwards can only come from that call. Counts and texts are likewise
 * prefilled with marker values to show whether a call wrote them.
 */
#include "parse/message_access.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "kvo_email.h"
#include "parse/header_access.h"
#include "parse_test_text.h"
#include "unit/parsed_text.h"

namespace kvo {
namespace {

using test::crlf;
using Maybe = std::optional<std::string>;

// Lets the literals below use a plain \n; crlf() turns it into the line end used in message text.
ParsedMessage parsed(std::string_view text) { return testing::parsedText(crlf(text)); }

// Copies the view into an owned string so it can be compared with a literal. A missing value stays
// nullopt and so remains distinct from an empty text.
Maybe text(std::optional<std::string_view> value) {
  return value ? Maybe(std::string(*value)) : std::nullopt;
}

// Puts a mailbox into one comparable string, address first, with "-" for an absent half: "a@x|A"
// has both, "c@x|-" has no name. A null pointer gives "none", which no real mailbox can produce
// because the bar is missing.
std::string describe(const AddressPair* mailbox) {
  if (mailbox == nullptr) return "none";
  return mailbox->address.value_or("-") + "|" + mailbox->name.value_or("-");
}

// With members included, the ungrouped mailboxes are numbered first and the group members follow
// in written order. In the To line c@x and f@x are 0 and 1, then d@x, e@x and g@x are 2, 3 and 4,
// although d@x is written before f@x. The empty group Two takes up no number.
TEST(Mailboxes, NumberingAndFields) {
  ParsedMessage message = parsed(
      "From: A <a@x>, Team: b@x;\n"
      "To: c@x, One: d@x, e@x;, Two: ;, f@x, Three: g@x;\n"
      "\nbody");
  struct Case {
    int32_t field;
    bool withMembers;
    int32_t count;
    std::vector<std::string> mailboxes;
  };
  const Case cases[] = {
      // From never shows its groups, whatever the flag says.
      {MAILBOX_FIELD_FROM, true, 1, {"a@x|A"}},
      {MAILBOX_FIELD_TO, false, 2, {"c@x|-", "f@x|-"}},
      {MAILBOX_FIELD_TO, true, 5, {"c@x|-", "f@x|-", "d@x|-", "e@x|-", "g@x|-"}},
      {MAILBOX_FIELD_CC, true, 0, {}},
  };
  for (const Case& c : cases) {
    // Starts at -1 so that the 0 expected for the absent Cc header has to be written by the call;
    // a missing field is a success with no mailboxes.
    int32_t count = -1;
    ASSERT_TRUE(mailboxCount(message, c.field, c.withMembers, count));
    EXPECT_EQ(count, c.count) << c.field << c.withMembers;
    for (size_t i = 0; i < c.mailboxes.size(); ++i) {
      EXPECT_EQ(describe(mailboxAt(message, c.field, c.withMembers, static_cast<int32_t>(i))),
                c.mailboxes[i]);
    }
    // An index equal to the count is the first one out of range. For To this is 2 without members
    // and 5 with them.
    message.lastError = 1;
    EXPECT_EQ(mailboxAt(message, c.field, c.withMembers, c.count), nullptr);
    EXPECT_EQ(message.lastError, EMAIL_ERR_INVALID_PARAMETER);
  }

  // An unknown field is a failure, unlike a known field with no header: the caller's count keeps
  // its 42 and lastError is set.
  for (int32_t field : {0, 7, -1, INT32_MIN, INT32_MAX}) {
    int32_t count = 42;
    message.lastError = 1;
    EXPECT_FALSE(mailboxCount(message, field, true, count));
    EXPECT_EQ(count, 42);
    EXPECT_EQ(message.lastError, EMAIL_ERR_INVALID_PARAMETER);
    EXPECT_EQ(mailboxAt(message, field, true, 0), nullptr);
    EXPECT_FALSE(groupCount(message, field, count));
  }
  // To holds five mailboxes here, so the null is due to the negative index and not to an empty
  // list.
  EXPECT_EQ(mailboxAt(message, MAILBOX_FIELD_TO, true, -1), nullptr);
  EXPECT_EQ(mailboxAt(message, MAILBOX_FIELD_TO, true, INT32_MIN), nullptr);
}

// From refuses a group count even though its text does contain a group, and Sender refuses it as
// well. Reply-To and Bcc do show groups, and a group without members, such as "R: ;", still counts
// as one.
TEST(Groups, OnlyFieldsThatShowThem) {
  ParsedMessage message = parsed("From: Team: b@x;\nReply-To: R: ;\nBcc: :z@x;\n\nbody");
  int32_t count = -1;
  EXPECT_FALSE(groupCount(message, MAILBOX_FIELD_FROM, count));
  EXPECT_FALSE(groupCount(message, MAILBOX_FIELD_SENDER, count));
  EXPECT_EQ(groupAt(message, MAILBOX_FIELD_FROM, 0), nullptr);
  ASSERT_TRUE(groupCount(message, MAILBOX_FIELD_REPLY_TO, count));
  EXPECT_EQ(count, 1);
  ASSERT_NE(groupAt(message, MAILBOX_FIELD_REPLY_TO, 0), nullptr);
  EXPECT_EQ(groupAt(message, MAILBOX_FIELD_REPLY_TO, 0)->name, "R");
  EXPECT_EQ(groupAt(message, MAILBOX_FIELD_REPLY_TO, 1), nullptr);
  EXPECT_EQ(groupAt(message, MAILBOX_FIELD_REPLY_TO, -1), nullptr);
  // An unnamed group is there, with the empty name.
  ASSERT_NE(groupAt(message, MAILBOX_FIELD_BCC, 0), nullptr);
  // The name is an empty string and not a missing group, and the member z@x is still counted under
  // it.
  EXPECT_EQ(groupAt(message, MAILBOX_FIELD_BCC, 0)->name, "");
  EXPECT_EQ(groupAt(message, MAILBOX_FIELD_BCC, 0)->memberCount(), 1);
}

// Only the first space after the colon belongs to the header syntax, so the second one stays in
// the value. Unfolding removes the line break but keeps the tab that followed it. Encoded words
// come back undecoded, and an empty Subject gives "" while a missing one gives nullopt.
TEST(Subject, UnfoldedOnly) {
  EXPECT_EQ(subjectText(parsed("Subject:  two  spaces\n\tand a tab\n\nx")), " two  spaces\tand a tab");
  EXPECT_EQ(subjectText(parsed("Subject: =?iso-8859-1?q?caf=E9?=\n\nx")), "=?iso-8859-1?q?caf=E9?=");
  EXPECT_EQ(subjectText(parsed("Subject:\n\nx")), "");
  EXPECT_EQ(subjectText(parsed("From: a@b\n\nx")), std::nullopt);
}

TEST(Date, FormsByFlags) {
  struct Case {
    const char* header;
    int32_t flags;
    Maybe text;  // none: the reading fails with -5
  };
  // The flags only let through what the header has: the date without a weekday or seconds gains
  // neither. A numeric zone is written when asked for, but the name GMT is not, and a trailing
  // comment such as (CET) is dropped. The bits 32 and 64 change nothing.
  const Case cases[] = {
      {"Sun, 5 Jan 2003 10:20:30 +0100", kWithSeconds | kWithZone, "Sun, 5 Jan 2003 10:20:30 +0100"},
      {"Sun, 5 Jan 2003 10:20:30 +0100", 0, "Sun, 5 Jan 2003 10:20"},
      {"Sun, 5 Jan 2003 10:20:30 +0100", kDateOnly | kLongWeekday, "Sunday, 5 Jan 2003"},
      {"Sun, 5 Jan 2003 10:20:30 +0100", kLongMonth | kWithZone, "Sun, 5 January 2003 10:20 +0100"},
      {"Sun, 5 Jan 2003 10:20:30 +0100", 32 | 64 | kWithSeconds, "Sun, 5 Jan 2003 10:20:30"},
      {"5 Jan 2003 10:20 -0500", kWithSeconds | kWithZone, "5 Jan 2003 10:20 -0500"},
      {"Mon, 6 Jan 2003 10:20:30 GMT", kWithZone, "Mon, 6 Jan 2003 10:20"},
      {"Mon, 6 Jan 2003 10:20:30 +0100 (CET)", kWithZone, "Mon, 6 Jan 2003 10:20 +0100"},
      {"Mon,\n 6 Jan 2003 10:20:30 +0100", kWithZone, "Mon, 6 Jan 2003 10:20 +0100"},
      {"Xyz, 6 Jan 2003 10:20", 0, "6 Jan 2003 10:20"},  // an unknown weekday is left out
      {"Mon, 6 Jan 2003", 0, std::nullopt},
      {"Mon, 6 Jan 2003", kDateOnly, std::nullopt},        // the reading itself fails
      {"Mon, 6 Foo 2003 10:20", kDateOnly, std::nullopt},  // no month to write
      {"", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    ParsedMessage message = parsed(std::string("Date: ") + c.header + "\n\nx");
    // The marker text shows that a successful call replaces what the string held before.
    OwnedString text = "stale";
    const bool ok = messageDateText(message, c.flags, text);
    EXPECT_EQ(ok, c.text.has_value()) << c.header << " / " << c.flags;
    if (ok) {
      EXPECT_EQ(text, c.text) << c.header << " / " << c.flags;
    } else {
      EXPECT_EQ(message.lastError, EMAIL_ERR_FAILED) << c.header;
    }
  }
  // No Date header at all is a success with no text, whereas the empty Date header in the table
  // above is a failure. Callers have to tell the two apart by the return value.
  ParsedMessage undated = parsed("Subject: x\n\nx");
  OwnedString text = "stale";
  EXPECT_TRUE(messageDateText(undated, 0, text));
  EXPECT_EQ(text, std::nullopt);
}

// When nothing matches the wanted format the choice still gives a body, here the html one, which
// is also the last of the four. Null is left for messages that have no body at all.
TEST(BodySelection, FormatsAndFallbacks) {
  const ParsedMessage message = parsed(
      "Content-Type: multipart/alternative; boundary=b\n\n"
      "--b\nContent-Type: text/plain\n\nP\n"
      "--b\nContent-Type: text/Enriched\n\nE\n"
      "--b\n\nNo type\n"
      "--b\nContent-Type: text/html; charset=UTF-8\n\nH\n"
      "--b--\n");
  ASSERT_EQ(message.bodyCount(), 4);
  struct Case {
    int32_t format;
    const char* custom;
    const char* body;
  };
  // A custom subtype matches without regard to case, so "ENRICHED" finds text/Enriched. In the
  // rows with format 0, 6 and the two extremes the custom name "plain" must be ignored; if it were
  // consulted, the result would be P instead of H.
  const Case cases[] = {
      {BODY_FORMAT_PLAIN, nullptr, "P"},  // the first plain one, not the untyped one after it
      {BODY_FORMAT_HTML, nullptr, "H"},
      {BODY_FORMAT_ENRICHED, nullptr, "E"},
      {BODY_FORMAT_CUSTOM, "ENRICHED", "E"},
      {BODY_FORMAT_CUSTOM, nullptr, "H"},
      {BODY_FORMAT_CUSTOM, "x-none", "H"},
      {5, "html", "H"},
      {0, "plain", "H"},
      {6, "plain", "H"},
      {INT32_MIN, "plain", "H"},
      {INT32_MAX, "plain", "H"},
  };
  for (const Case& c : cases) {
    const MimeEntity* body = chosenBody(message, c.format, c.custom);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(text(decodedBodyText(*body)), c.body) << c.format;
  }
  // The subtype is returned as the header spells it, although the search ignored case.
  EXPECT_EQ(bodySubtype(*chosenBody(message, BODY_FORMAT_ENRICHED, nullptr)), "Enriched");
  EXPECT_EQ(bodyCharset(*chosenBody(message, BODY_FORMAT_HTML, nullptr)), "UTF-8");
  EXPECT_EQ(bodyCharset(*chosenBody(message, BODY_FORMAT_PLAIN, nullptr)), "us-ascii");

  // An image is not a body and a message of headers only has no entity to show, so there is
  // nothing to fall back to.
  EXPECT_EQ(chosenBody(parsed("Content-Type: image/png\n\nx"), BODY_FORMAT_PLAIN, nullptr), nullptr);
  EXPECT_EQ(chosenBody(parsed("Subject: headers only\n"), BODY_FORMAT_PLAIN, nullptr), nullptr);
}

// A missing header, a type without a subtype and an unreadable value all end in plain and
// us-ascii. A charset that is present keeps its own case and loses its quotes.
TEST(BodySelection, SubtypeAndCharsetDefaults) {
  struct Case {
    const char* contentType;  // null: no header
    const char* subtype;
    const char* charset;
  };
  const Case cases[] = {
      {nullptr, "plain", "us-ascii"},    {"text/plain; charset=US-ASCII", "plain", "US-ASCII"},
      {"text/html", "html", "us-ascii"}, {"text", "plain", "us-ascii"},  // no subtype read
      {"garbage", "plain", "us-ascii"},  {"text/x-thing; charset=\"koi8-r\"", "x-thing", "koi8-r"},
  };
  for (const Case& c : cases) {
    MimeEntity body;
    if (c.contentType != nullptr) body.headers.push_back({"Content-Type", c.contentType});
    EXPECT_EQ(bodySubtype(body), c.subtype) << (c.contentType ? c.contentType : "none");
    EXPECT_EQ(bodyCharset(body), c.charset) << (c.contentType ? c.contentType : "none");
  }
}

// Only the filename parameter of Content-Disposition counts: the name in Content-Type is ignored,
// and a disposition without a type yields no name. Separators and other special characters become
// underscores one for one, while dots stay, so "../etc/passwd" turns into ".._etc_passwd".
TEST(AttachmentFileName, CleanedFromTheDispositionOnly) {
  struct Case {
    const char* headers;
    Maybe name;
  };
  const Case cases[] = {
      {"Content-Disposition: attachment; filename=\"../etc/passwd\"", ".._etc_passwd"},
      {"Content-Disposition: attachment; filename=\"a\\\\b*c?d<e>f|g\\\"h\"", "a_b_c_d_e_f_g_h"},
      {"Content-Disposition: attachment; FILENAME=plain.txt", "plain.txt"},
      {"Content-Type: image/png; name=picture.png", std::nullopt},
      {"Content-Disposition: attachment", std::nullopt},
      {"Content-Disposition: ; filename=x", std::nullopt},
  };
  for (const Case& c : cases) {
    const ParsedMessage message = parsed(std::string(c.headers) + "\n\nbody");
    ASSERT_EQ(message.entityCount(), 1);
    const MimeEntity& entity = message.parts[0];
    EXPECT_EQ(attachmentFileName(entity), c.name) << c.headers;
    EXPECT_EQ(attachmentFileName(entity), c.name) << "the entity keeps its own text";
  }
}

// The nested multipart stays one entity of the message and is split only when its parts are asked
// for. That is why the message has four entities and not five.
TEST(Entities, CopiesAndOnDemandSplits) {
  ParsedMessage message = parsed(
      "Content-Type: multipart/mixed; boundary=outer\n\n"
      "--outer\nContent-Type: multipart/alternative; boundary=inner\n\n"
      "--inner\nContent-Type: text/plain\n\none\n"
      "--inner\nContent-Type: text/html\n\ntwo\n"
      "--inner--\n"
      "--outer\nContent-Type: multipart/mixed; boundary=enc\nContent-Transfer-Encoding: base64\n\nLS1lbmM=\n"
      "--outer\nContent-Type: multipart/mixed\n\n--x\n\nno boundary\n"
      "--outer\nContent-Type: text/plain\n\nleaf\n"
      "--outer--\n");
  ASSERT_EQ(message.entityCount(), 4);
  struct Case {
    int32_t entity;
    int32_t parts;
  };
  // An encoded multipart and one without a boundary do not split.
  for (const Case& c : {Case{0, 2}, Case{1, 0}, Case{2, 0}, Case{3, 0}}) {
    EXPECT_EQ(entityPartCount(message.parts[static_cast<size_t>(c.entity)]), c.parts) << c.entity;
  }

  // Set before copying, to show that the copy carries the entity's error code along with its
  // headers and texts.
  message.parts[0].lastError = EMAIL_ERR_FAILED;
  auto alternative = messageEntityCopy(message, 0);
  ASSERT_NE(alternative, nullptr);
  EXPECT_EQ(alternative->headers, message.parts[0].headers);
  EXPECT_EQ(alternative->bodyText, message.parts[0].bodyText);
  EXPECT_EQ(alternative->rawText, message.parts[0].rawText);
  EXPECT_EQ(alternative->lastError, EMAIL_ERR_FAILED);
  // The copy shares the body's bytes instead of copying them.
  EXPECT_EQ(alternative->bodyText->data(), message.parts[0].bodyText->data());
  const std::string bodyBefore = *alternative->bodyText;
  auto html = entityPartCopy(*alternative, 1);
  ASSERT_NE(html, nullptr);
  EXPECT_EQ(html->bodyText, "two");
  EXPECT_EQ(*alternative->bodyText, bodyBefore) << "splitting on demand leaves the entity whole";
  EXPECT_EQ(entityPartCount(*alternative), 2);

  // The entity has the parts 0 and 1, so 2 is the first index beyond them. The error is recorded
  // on the entity that was asked, here the copy.
  for (int32_t index : {-1, 2, INT32_MIN}) {
    alternative->lastError = 1;
    EXPECT_EQ(entityPartCopy(*alternative, index), nullptr);
    EXPECT_EQ(alternative->lastError, EMAIL_ERR_INVALID_PARAMETER);
  }
  for (int32_t index : {-1, 4, INT32_MIN}) {
    message.lastError = 1;
    EXPECT_EQ(messageEntityCopy(message, index), nullptr);
    EXPECT_EQ(message.lastError, EMAIL_ERR_INVALID_PARAMETER);
  }
  // An entity with neither headers nor body is a valid argument and has no parts.
  EXPECT_EQ(entityPartCount(MimeEntity()), 0);
}

// Inside a digest a part without a Content-Type counts as an enclosed message. The first part
// opens with an empty line, which ends its own headers, so "Subject: first" already belongs to the
// enclosed message.
TEST(Entities, EnclosedMessagesAreParsedCopies) {
  ParsedMessage message = parsed(
      "Content-Type: multipart/digest; boundary=d\n\n"
      "--d\n\nSubject: first\nTo: a@x\n\none\n"
      "--d\nContent-Type: message/rfc822\n\n"
      "--d--\n");
  ASSERT_EQ(message.encapsulatedCount(), 2);
  auto first = encapsulatedMessage(message, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(subjectText(*first), "first");
  // The returned message is fully parsed, with its address lists and bodies filled in, so the
  // caller need not parse it again.
  EXPECT_EQ(first->addressList(ADDRESS_TO).mailboxCount(), 1);
  ASSERT_EQ(first->bodyCount(), 1);
  EXPECT_EQ(text(decodedBodyText(first->parts[0])), "one");

  // A part with nothing after its headers gives an empty message.
  auto empty = encapsulatedMessage(message, 1);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->headers.empty());
  EXPECT_EQ(empty->entityCount(), 0);

  message.lastError = 1;
  EXPECT_EQ(encapsulatedMessage(message, 2), nullptr);
  EXPECT_EQ(message.lastError, EMAIL_ERR_INVALID_PARAMETER);
  // Both parts were sorted as enclosed messages, so the attachment list is empty and even index 0
  // gives null.
  EXPECT_EQ(attachmentCopy(message, 0), nullptr);
}

}  // namespace
}  // namespace kvo
