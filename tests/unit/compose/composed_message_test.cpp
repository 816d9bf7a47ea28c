/*
 * Checks the model of a message under composition: what each operation accepts, in which order it
 * tests its arguments and what it leaves behind when it fails. Most tests are tables whose rows
 * each get a new ComposedMessage, since lastError and the lists carry over from call to call.
 * Operations return true or false and write a code to lastError only on failure. Rows that break
 * several rules at once fix the order of the checks. Operations that replace a value empty the old
 * one first, while those that add to a list leave it alone on failure.
 */
#include "compose/composed_message.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compose_fixture.h"
#include "kvo_email.h"

namespace kvo {
namespace {

// One mailbox to be tried on each operation in kAdders. The expected code is what lastError must
// hold after a refusal; on success lastError is compared with its starting value.
struct MailboxCase {
  const char* label;
  const char* address;
  const char* name;
  int32_t expected;
};

// The name check runs first, then the address check; nothing is trimmed.
const MailboxCase kMailboxCases[] = {
    {"plain", "a@b", nullptr, EMAIL_SUCCESS},
    {"with name", "ann@example.com", "Ann Example", EMAIL_SUCCESS},
    {"empty name", "a@b", "", EMAIL_SUCCESS},
    // A name stands inside quotes on the address line: no line break at all,
    // not even a fold (trimmed, "[" CR LF SP would end the header block).
    {"folded name", "a@b", "Ann\r\n Example", EMAIL_ERR_INVALID_NAME},
    {"name ending in a fold", "Bcc: evil@x", "[\r\n ", EMAIL_ERR_INVALID_NAME},
    {"space before at sign", "a b@c", nullptr, EMAIL_SUCCESS},
    {"bracketed", "<a@b>", nullptr, EMAIL_SUCCESS},
    {"at sign first", "@b", nullptr, EMAIL_ERR_INVALID_ADDRESS},
    {"at sign last", "a@", nullptr, EMAIL_ERR_INVALID_ADDRESS},
    {"two at signs", "a@b@c", nullptr, EMAIL_ERR_INVALID_ADDRESS},
    {"no at sign", "ab", nullptr, EMAIL_ERR_INVALID_ADDRESS},
    {"empty address", "", nullptr, EMAIL_ERR_INVALID_ADDRESS},
    {"null address", nullptr, "Ann", EMAIL_ERR_INVALID_ADDRESS},
    {"8-bit address", "\xC8@b", nullptr, EMAIL_ERR_INVALID_ADDRESS},
    {"bare LF in name", "a@b", "Ann\nExample", EMAIL_ERR_INVALID_NAME},
    {"unfolded CR LF in name", "a@b", "Ann\r\nExample", EMAIL_ERR_INVALID_NAME},
    {"bad name wins over bad address", "@b", "Ann\nExample", EMAIL_ERR_INVALID_NAME},
};

// Couples an operation with a way to count what it stored, so that one table of mailboxes can
// serve operations that fill different members.
struct Adder {
  const char* label;
  std::function<bool(ComposedMessage&, const char*, const char*)> add;
  std::function<size_t(const ComposedMessage&)> stored;
};

// The recipient type is fixed to 1 here, so only the mailbox can cause a refusal. The sender is a
// single value and not a list, so it counts as 1 when it has an address and as 0 otherwise.
const Adder kAdders[] = {
    {"addAuthor", [](ComposedMessage& m, const char* a, const char* n) { return m.addAuthor(a, n); },
     [](const ComposedMessage& m) { return m.authors.size(); }},
    {"addReplyTo", [](ComposedMessage& m, const char* a, const char* n) { return m.addReplyTo(a, n); },
     [](const ComposedMessage& m) { return m.replyTo.size(); }},
    {"addRecipient To",
     [](ComposedMessage& m, const char* a, const char* n) { return m.addRecipient(a, n, 1); },
     [](const ComposedMessage& m) { return m.to.size(); }},
    {"setSender", [](ComposedMessage& m, const char* a, const char* n) { return m.setSender(a, n); },
     [](const ComposedMessage& m) { return size_t{m.sender.address ? 1u : 0u}; }},
};

TEST(ComposedMessage, StartsEmptyWithLastErrorOne) {
  const ComposedMessage m;
  EXPECT_TRUE(m.authors.empty());
  EXPECT_FALSE(m.sender.address);
  EXPECT_FALSE(m.sender.name);
  // The encoding stays 0 until setBody stores the one it has settled on.
  EXPECT_EQ(m.bodyEncoding, 0);
  // 1 is also the value that the tables below expect after a success, because a success leaves
  // lastError alone.
  EXPECT_EQ(m.lastError, 1);
  EXPECT_EQ(m.outputTextPointer(), nullptr);
}

TEST(ComposedMessage, EveryMailboxOperationChecksNameThenAddress) {
  for (const Adder& adder : kAdders) {
    for (const MailboxCase& c : kMailboxCases) {
      if (adder.label == std::string("setSender") && c.address == nullptr) continue;  // means "no sender"
      ComposedMessage m;
      const bool ok = adder.add(m, c.address, c.name);
      const std::string where = std::string(adder.label) + ": " + c.label;
      EXPECT_EQ(ok, c.expected == EMAIL_SUCCESS) << where;
      EXPECT_EQ(m.lastError, ok ? 1 : c.expected) << where;
      // A refused mailbox must not be stored, not even with only its valid half.
      EXPECT_EQ(adder.stored(m), ok ? 1u : 0u) << where;
    }
  }
}

TEST(ComposedMessage, MailboxesAreStoredAsGivenInOrder) {
  ComposedMessage m;
  ASSERT_TRUE(m.addAuthor("  a@b  ", "  Ann  "));
  ASSERT_TRUE(m.addAuthor("c@d", nullptr));
  ASSERT_EQ(m.authors.size(), 2u);
  EXPECT_EQ(*m.authors[0].address, "  a@b  ");
  EXPECT_EQ(*m.authors[0].name, "  Ann  ");
  EXPECT_EQ(*m.authors[1].address, "c@d");
  // A null name is kept as absent, which differs from an empty name.
  EXPECT_FALSE(m.authors[1].name);
}

TEST(ComposedMessage, SuccessKeepsTheLastFailureCode) {
  ComposedMessage m;
  EXPECT_FALSE(m.addAuthor("@b", nullptr));
  EXPECT_TRUE(m.addAuthor("a@b", nullptr));
  // The code of the earlier failure is still there after a success. A caller must therefore look
  // at the return value first and read lastError only after false.
  EXPECT_EQ(m.lastError, EMAIL_ERR_INVALID_ADDRESS);
}

TEST(ComposedMessage, SetSenderEmptiesTheSenderFirst) {
  ComposedMessage m;
  ASSERT_TRUE(m.setSender("s@b", "Sam"));
  // A null address removes the sender and counts as success; the name given with it is not stored.
  EXPECT_TRUE(m.setSender(nullptr, "ignored"));
  EXPECT_FALSE(m.sender.address);
  EXPECT_FALSE(m.sender.name);

  ASSERT_TRUE(m.setSender("s@b", "Sam"));
  // The old sender is emptied before the new address is checked, so a refusal leaves no sender at
  // all instead of the earlier one.
  EXPECT_FALSE(m.setSender("bad", nullptr));
  EXPECT_EQ(m.lastError, EMAIL_ERR_INVALID_ADDRESS);
  EXPECT_FALSE(m.sender.address);
  EXPECT_FALSE(m.sender.name);

  ASSERT_TRUE(m.setSender("t@b", nullptr));
  EXPECT_EQ(*m.sender.address, "t@b");
}

TEST(ComposedMessage, RecipientTypeSelectsTheListAndIsTestedAfterTheMailbox) {
  struct Case {
    int32_t type;
    const char* address;
    int32_t expected;
    size_t to, cc, bcc;
  };
  // Types 1 to 3 pick the list, and the numbers beside them rule out a copy in a second list. The
  // last row breaks both rules, and its address error shows that the type is looked at last.
  const Case cases[] = {
      {RECIPIENT_TO, "a@b", EMAIL_SUCCESS, 1, 0, 0},    {RECIPIENT_CC, "a@b", EMAIL_SUCCESS, 0, 1, 0},
      {RECIPIENT_BCC, "a@b", EMAIL_SUCCESS, 0, 0, 1},   {0, "a@b", EMAIL_ERR_INVALID_PARAMETER, 0, 0, 0},
      {4, "a@b", EMAIL_ERR_INVALID_PARAMETER, 0, 0, 0}, {-1, "a@b", EMAIL_ERR_INVALID_PARAMETER, 0, 0, 0},
      {4, "bad", EMAIL_ERR_INVALID_ADDRESS, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ComposedMessage m;
    EXPECT_EQ(m.addRecipient(c.address, nullptr, c.type), c.expected == EMAIL_SUCCESS) << c.type;
    // Only refusals are compared with a code; for the accepted types the list sizes below are the
    // proof.
    if (c.expected != EMAIL_SUCCESS) {
      EXPECT_EQ(m.lastError, c.expected) << c.type;
    }
    EXPECT_EQ(m.to.size(), c.to) << c.type;
    EXPECT_EQ(m.cc.size(), c.cc) << c.type;
    EXPECT_EQ(m.bcc.size(), c.bcc) << c.type;
  }
}

// Lets the tables write group members as pairs of literals. A null name passes through to
// AddressPair, so members without a name can be written too.
std::vector<AddressPair> members(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  std::vector<AddressPair> list;
  for (const auto& [address, name] : pairs) list.emplace_back(address, name);
  return list;
}

TEST(ComposedMessage, GroupChecksInOrder) {
  struct Case {
    const char* label;
    const char* name;
    std::vector<AddressPair> members;
    int32_t type;
    int32_t expected;
  };
  // A null name or an empty member list is refused first, then the name is judged after trimming,
  // then each member, and the type comes last. Three spaces trim to nothing and so count as an
  // empty name, but with no members the same name reports the missing members.
  const Case cases[] = {
      {"null name", nullptr, members({{"a@b", nullptr}}), 1, EMAIL_ERR_INVALID_PARAMETER},
      {"no members", "Team", {}, 1, EMAIL_ERR_INVALID_PARAMETER},
      {"spaces only", "   ", members({{"a@b", nullptr}}), 1, EMAIL_ERR_INVALID_NAME},
      {"empty name", "", members({{"a@b", nullptr}}), 1, EMAIL_ERR_INVALID_NAME},
      {"bare LF in name", "Te\nam", members({{"a@b", nullptr}}), 1, EMAIL_ERR_INVALID_NAME},
      {"bad second member", "Team", members({{"a@b", nullptr}, {"bad", nullptr}}), 1,
       EMAIL_ERR_INVALID_ADDRESS},
      {"bad member name", "Team", members({{"a@b", "x\ny"}}), 1, EMAIL_ERR_INVALID_NAME},
      {"bad type", "Team", members({{"a@b", nullptr}}), 4, EMAIL_ERR_INVALID_PARAMETER},
      {"bad member before bad type", "Team", members({{"bad", nullptr}}), 4, EMAIL_ERR_INVALID_ADDRESS},
      {"count before name", "   ", {}, 1, EMAIL_ERR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    ComposedMessage recipients;
    EXPECT_FALSE(recipients.addRecipientsGroup(c.name, c.members, c.type, 1)) << c.label;
    EXPECT_EQ(recipients.lastError, c.expected) << c.label;
    // A group is stored whole or not at all: in the row with a bad second member, the good first
    // one must not remain either.
    EXPECT_TRUE(recipients.toGroups.empty() && recipients.ccGroups.empty() && recipients.bccGroups.empty())
        << c.label;
    // The row with type 4 and a bad member is not skipped, because its address error applies to
    // reply-to groups as well.
    if (c.type == 4 && c.expected == EMAIL_ERR_INVALID_PARAMETER) continue;  // reply-to groups have no type
    ComposedMessage replies;
    EXPECT_FALSE(replies.addReplyToGroup(c.name, c.members, 1)) << c.label;
    EXPECT_EQ(replies.lastError, c.expected) << c.label;
    EXPECT_TRUE(replies.replyToGroups.empty()) << c.label;
  }
}

TEST(ComposedMessage, GroupNameIsTrimmedAndMembersKeptInOrder) {
  ComposedMessage m;
  ASSERT_TRUE(m.addRecipientsGroup("  Team  ", members({{"a@b", "Ann"}, {"c@d", nullptr}}), RECIPIENT_CC, 0));
  ASSERT_TRUE(m.addRecipientsGroup("Other", members({{"e@f", nullptr}}), RECIPIENT_BCC, 7));
  ASSERT_TRUE(m.addReplyToGroup("\tTabbed ", members({{"g@h", nullptr}}), 1));
  ASSERT_EQ(m.ccGroups.size(), 1u);
  EXPECT_EQ(m.ccGroups[0].name, "Team");
  // The flag is stored as the number given, 0 here and 7 below, without being reduced to 0 or 1.
  EXPECT_EQ(m.ccGroups[0].showMembers, 0);
  ASSERT_EQ(m.ccGroups[0].members.size(), 2u);
  EXPECT_EQ(*m.ccGroups[0].members[0].name, "Ann");
  EXPECT_EQ(*m.ccGroups[0].members[1].address, "c@d");
  ASSERT_EQ(m.bccGroups.size(), 1u);
  EXPECT_EQ(m.bccGroups[0].showMembers, 7);
  ASSERT_EQ(m.replyToGroups.size(), 1u);
  EXPECT_EQ(m.replyToGroups[0].name, "\tTabbed");  // only SP is trimmed
  EXPECT_TRUE(m.toGroups.empty());
}

TEST(ComposedMessage, SubjectIsEmptiedFirstAndStoredUnchanged) {
  struct Case {
    const char* subject;
    bool accepted;
  };
  // A line break is accepted only as a fold, that is CR LF followed by a space or a tab. A CR LF
  // at the very end has nothing after it and is refused, as are a lone CR, a lone LF and 8-bit
  // characters. Accepted folds are stored as they are, not joined.
  const Case cases[] = {
      {"Report", true},    {"Folded\r\n subject", true}, {"Tab\r\n\tfolded", true},
      {"", true},          {"Line\r\nbreak", false},     {"End\r\n", false},
      {"Bare\nLF", false}, {"Bare\rCR", false},          {"\xC8t\xC8", false},
  };
  for (const Case& c : cases) {
    ComposedMessage m;
    ASSERT_TRUE(m.setSubject("Earlier"));
    EXPECT_EQ(m.setSubject(c.subject), c.accepted) << c.subject;
    // The earlier subject is gone even when the new one is refused, so a failed call leaves an
    // empty subject.
    EXPECT_EQ(m.subject, c.accepted ? c.subject : "") << c.subject;
    if (!c.accepted) {
      EXPECT_EQ(m.lastError, EMAIL_ERR_INVALID_VALUE) << c.subject;
    }
  }
  ComposedMessage m;
  ASSERT_TRUE(m.setSubject("Earlier"));
  // Null clears the subject and counts as success.
  EXPECT_TRUE(m.setSubject(nullptr));
  EXPECT_EQ(m.subject, "");
}

TEST(ComposedMessage, HeaderChecksInOrder) {
  struct Case {
    const char* name;
    const char* value;
    int32_t expected;
  };
  // The value is judged last: a bad name with a bad value reports the name, and the reserved
  // Subject with a broken value reports the parameter error. Reserved names are compared whole, so
  // X-Subject is free to use.
  const Case cases[] = {
      {"X-Priority", "3", EMAIL_SUCCESS},
      {"X-Priority", "3\r\n (normal)", EMAIL_SUCCESS},
      {"X-Empty", nullptr, EMAIL_SUCCESS},
      {"X-Priority", "3\r\nb", EMAIL_ERR_INVALID_VALUE},
      {"X-Priority", "\xC8", EMAIL_ERR_INVALID_VALUE},
      {"X Priority", "3", EMAIL_ERR_INVALID_HEADER_NAME},
      {"X:Priority", "3", EMAIL_ERR_INVALID_HEADER_NAME},
      {"", "3", EMAIL_ERR_INVALID_HEADER_NAME},
      {nullptr, "3", EMAIL_ERR_INVALID_HEADER_NAME},
      {"X Priority", "3\r\nb", EMAIL_ERR_INVALID_HEADER_NAME},
      {"subject", "x", EMAIL_ERR_INVALID_PARAMETER},
      {"Subject", "x\r\nb", EMAIL_ERR_INVALID_PARAMETER},
      {"X-Subject", "x", EMAIL_SUCCESS},
  };
  for (const Case& c : cases) {
    ComposedMessage m;
    // Null names and values are replaced by a readable word, since a string must not be built from
    // a null pointer.
    const std::string label =
        std::string(c.name ? c.name : "(null)") + " = " + (c.value ? c.value : "(null)");
    EXPECT_EQ(m.addHeader(c.name, c.value), c.expected == EMAIL_SUCCESS) << label;
    // This also holds for accepted rows, because a new message already has EMAIL_SUCCESS as its
    // lastError.
    EXPECT_EQ(m.lastError, c.expected) << label;
    EXPECT_EQ(m.headers.size(), c.expected == EMAIL_SUCCESS ? 1u : 0u) << label;
  }
}

TEST(ComposedMessage, TheModelsOwnHeadersAreReservedWhateverTheCase) {
  // The letter case is mixed on purpose, because header names compare without regard to it. The
  // value x is valid, so the refusal can come from the name alone.
  for (const char* name : {"FROM", "sender", "Reply-to", "to", "CC", "bcc", "Subject", "mime-version",
                           "CONTENT-TYPE", "Content-Transfer-Encoding", "date", "message-id"}) {
    ComposedMessage m;
    EXPECT_FALSE(m.addHeader(name, "x")) << name;
    EXPECT_EQ(m.lastError, EMAIL_ERR_INVALID_PARAMETER) << name;
  }
}

TEST(ComposedMessage, HeadersKeepOrderAndRepeats) {
  ComposedMessage m;
  ASSERT_TRUE(m.addHeader("X-A", "1"));
  ASSERT_TRUE(m.addHeader("X-B", nullptr));
  ASSERT_TRUE(m.addHeader("X-A", "2"));
  ASSERT_EQ(m.headers.size(), 3u);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(m.headers[0], (HeaderField{"X-A", "1"}));
  // A null value is stored as an empty string, and the header itself is kept.
  EXPECT_EQ(m.headers[1], (HeaderField{"X-B", ""}));
  // A repeated name is neither merged with the first nor moved next to it.
  EXPECT_EQ(m.headers[2], (HeaderField{"X-A", "2"}));
}

TEST(ComposedMessage, SetBodyStoresSubtypeCharsetAndEncoding) {
  // 78 characters is the longest line that still goes out as 7bit; these two strings stand on
  // either side of that limit.
  const std::string line78(78, 'x');
  const std::string line79(79, 'x');
  struct Case {
    const char* label;
    std::string text;
    const char* subtype;
    const char* charset;
    int32_t encoding;
    const char* subtypeStored;
    const char* charsetStored;
    int32_t encodingStored;
  };
  // A missing subtype becomes plain and a missing charset US-ASCII. The charset is stored in the
  // form the header needs, so utf 8 gets quotes and one already quoted gets no second pair.
  // Automatic encoding settles on 7bit or base64 but not on quoted-printable, which must be asked
  // for. The limit counts each line by itself: two lines of 78 characters pass although the text
  // has 158.
  const Case cases[] = {
      {"defaults", "Hello", nullptr, nullptr, ENCODING_AUTO, "plain", "US-ASCII", ENCODING_7BIT},
      {"html", "Hello", "html", "utf-8", ENCODING_AUTO, "html", "utf-8", ENCODING_7BIT},
      {"charset needing quotes", "Hello", "plain", "utf 8", ENCODING_AUTO, "plain", "\"utf 8\"",
       ENCODING_7BIT},
      {"charset already quoted", "Hello", "plain", "\"utf-8\"", ENCODING_AUTO, "plain", "\"utf-8\"",
       ENCODING_7BIT},
      {"78 characters a line", line78 + "\r\n" + line78, nullptr, nullptr, ENCODING_AUTO, "plain", "US-ASCII",
       ENCODING_7BIT},
      {"79 characters go base64", line79, nullptr, nullptr, ENCODING_AUTO, "plain", "US-ASCII",
       ENCODING_BASE64},
      {"8-bit goes base64", "caf\xC3\xA9", nullptr, nullptr, ENCODING_AUTO, "plain", "US-ASCII",
       ENCODING_BASE64},
      {"quoted-printable as asked", line79, nullptr, nullptr, ENCODING_QUOTED_PRINTABLE, "plain", "US-ASCII",
       ENCODING_QUOTED_PRINTABLE},
      {"base64 as asked", "Hello", nullptr, nullptr, ENCODING_BASE64, "plain", "US-ASCII", ENCODING_BASE64},
  };
  for (const Case& c : cases) {
    ComposedMessage m;
    ASSERT_TRUE(m.setBody(c.text.c_str(), c.subtype, c.charset, c.encoding)) << c.label;
    // The text is stored unencoded, even where base64 was chosen.
    EXPECT_EQ(m.bodyText, c.text) << c.label;
    EXPECT_EQ(m.bodySubtype, c.subtypeStored) << c.label;
    EXPECT_EQ(m.bodyCharset, c.charsetStored) << c.label;
    EXPECT_EQ(m.bodyEncoding, c.encodingStored) << c.label;
  }
}

TEST(ComposedMessage, SetBodyFailuresLeaveNoBodyButTheEarlierFields) {
  const std::string line79(79, 'x');
  struct Case {
    const char* label;
    const char* text;
    const char* subtype;
    const char* charset;
    int32_t encoding;
    int32_t expected;
  };
  // The order is 7bit fitness, subtype, charset, and the range of the encoding last. The rows at
  // the end each break several rules and expect the code of the first one: a bad charset with
  // encoding 9 must report the charset.
  const Case cases[] = {
      {"79 characters as 7bit", line79.c_str(), nullptr, nullptr, ENCODING_7BIT, EMAIL_ERR_NOT_7BIT},
      {"bare LF as 7bit", "a\nb", nullptr, nullptr, ENCODING_7BIT, EMAIL_ERR_NOT_7BIT},
      {"subtype with slash", "Hello", "text/plain", nullptr, ENCODING_AUTO, EMAIL_ERR_INVALID_SUBTYPE},
      {"empty subtype", "Hello", "", nullptr, ENCODING_AUTO, EMAIL_ERR_INVALID_SUBTYPE},
      {"charset with a quote", "Hello", nullptr, "a\"b", ENCODING_AUTO, EMAIL_ERR_INVALID_CHARSET},
      {"encoding out of range", "Hello", nullptr, nullptr, 9, EMAIL_ERR_INVALID_PARAMETER},
      {"7bit before subtype", "a\nb", "x/y", "a\"b", ENCODING_7BIT, EMAIL_ERR_NOT_7BIT},
      {"subtype before charset", "Hello", "x/y", "a\"b", 9, EMAIL_ERR_INVALID_SUBTYPE},
      {"charset before encoding", "Hello", nullptr, "a\"b", 9, EMAIL_ERR_INVALID_CHARSET},
  };
  for (const Case& c : cases) {
    ComposedMessage m;
    ASSERT_TRUE(m.setBody("Earlier", "html", "utf-8", ENCODING_QUOTED_PRINTABLE));
    // Adding an entity empties the body text but keeps html, utf-8 and quoted-printable. The
    // entity is here so that the call below has something to remove even though it fails.
    ASSERT_TRUE(m.addMimeEntity("part", nullptr, nullptr, ENCODING_AUTO, nullptr, nullptr, 0));
    EXPECT_FALSE(m.setBody(c.text, c.subtype, c.charset, c.encoding)) << c.label;
    EXPECT_EQ(m.lastError, c.expected) << c.label;
    EXPECT_EQ(m.bodyText, "") << c.label;
    EXPECT_TRUE(m.entities.empty()) << c.label;
    // The new subtype, charset and encoding are stored only once all checks have passed, so the
    // three earlier values stay together.
    EXPECT_EQ(m.bodySubtype, "html") << c.label;
    EXPECT_EQ(m.bodyCharset, "utf-8") << c.label;
    EXPECT_EQ(m.bodyEncoding, ENCODING_QUOTED_PRINTABLE) << c.label;
  }
}

TEST(ComposedMessage, SetBodyWithoutTextClearsTheBody) {
  ComposedMessage m;
  ASSERT_TRUE(m.setBody("Earlier", nullptr, nullptr, ENCODING_AUTO));
  // Null text is a valid empty body. Automatic encoding still settles, and with no line too long
  // and no 8-bit character it gives 7bit.
  EXPECT_TRUE(m.setBody(nullptr, nullptr, nullptr, ENCODING_AUTO));
  EXPECT_EQ(m.bodyText, "");
  EXPECT_EQ(m.bodyEncoding, ENCODING_7BIT);
}

// One of everything ClearContents can empty, and the fields it never touches.
ComposedMessage filledMessage() {
  // The order matters: setBody and addAttachment empty the entities, so the entity can only be put
  // in after them.
  ComposedMessage m;
  EXPECT_TRUE(m.addAuthor("a@b", nullptr));
  EXPECT_TRUE(m.setSender("s@b", nullptr));
  EXPECT_TRUE(m.addReplyTo("r@b", nullptr));
  EXPECT_TRUE(m.addReplyToGroup("R", members({{"r@b", nullptr}}), 1));
  // Three lists and three groups get one entry each, which makes the 6 recipients expected by the
  // flag table; the mailbox and the group above make its 2 reply-to entries.
  for (int32_t type : {RECIPIENT_TO, RECIPIENT_CC, RECIPIENT_BCC}) {
    EXPECT_TRUE(m.addRecipient("t@b", nullptr, type));
    EXPECT_TRUE(m.addRecipientsGroup("G", members({{"g@b", nullptr}}), type, 1));
  }
  EXPECT_TRUE(m.setSubject("Subject"));
  EXPECT_TRUE(m.addHeader("X-A", "1"));
  EXPECT_TRUE(m.setBody("Body", nullptr, nullptr, ENCODING_AUTO));
  EXPECT_TRUE(m.addAttachment(test::composeData("report.txt").c_str(), ENCODING_BASE64, nullptr, nullptr));
  m.encapsulated.emplace_back();
  m.entities.emplace_back();  // direct, since adding one would empty the other side
  m.outputText = "text";
  // A value that differs from the starting 1 shows whether clearContents writes to lastError.
  m.lastError = -13;
  return m;
}

TEST(ComposedMessage, ClearFlagsEmptyTheirListsOnly) {
  struct Sizes {
    size_t authors, replyTo, recipients, headers, attachments, encapsulated, entities;
  };
  // Mailboxes and groups are added up because one flag empties both. Recipients cover To, Cc and
  // Bcc together, so a list left out by mistake would show as a number above 0.
  auto sizesOf = [](const ComposedMessage& m) {
    return Sizes{
        m.authors.size(),
        m.replyTo.size() + m.replyToGroups.size(),
        m.to.size() + m.cc.size() + m.bcc.size() + m.toGroups.size() + m.ccGroups.size() + m.bccGroups.size(),
        m.headers.size(),
        m.attachments.size(),
        m.encapsulated.size(),
        m.entities.size()};
  };
  struct Case {
    uint32_t flags;
    Sizes expected;
  };
  // Each of the bits from 0x01 to 0x40 turns exactly one column to 0, in the order of the columns.
  // 0x80 belongs to no list and changes nothing, and bits without a meaning are not an error: with
  // all 32 set, the seven known ones still work.
  const Case cases[] = {
      {0x00, {1, 2, 6, 1, 1, 1, 1}},       {0x01, {0, 2, 6, 1, 1, 1, 1}}, {0x02, {1, 0, 6, 1, 1, 1, 1}},
      {0x04, {1, 2, 0, 1, 1, 1, 1}},       {0x08, {1, 2, 6, 0, 1, 1, 1}}, {0x10, {1, 2, 6, 1, 0, 1, 1}},
      {0x20, {1, 2, 6, 1, 1, 0, 1}},       {0x40, {1, 2, 6, 1, 1, 1, 0}}, {0x80, {1, 2, 6, 1, 1, 1, 1}},
      {0xFFFFFFFF, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    ComposedMessage m = filledMessage();
    m.clearContents(c.flags);
    const Sizes s = sizesOf(m);
    EXPECT_EQ(s.authors, c.expected.authors) << std::hex << c.flags;
    EXPECT_EQ(s.replyTo, c.expected.replyTo) << std::hex << c.flags;
    EXPECT_EQ(s.recipients, c.expected.recipients) << std::hex << c.flags;
    EXPECT_EQ(s.headers, c.expected.headers) << std::hex << c.flags;
    EXPECT_EQ(s.attachments, c.expected.attachments) << std::hex << c.flags;
    EXPECT_EQ(s.encapsulated, c.expected.encapsulated) << std::hex << c.flags;
    EXPECT_EQ(s.entities, c.expected.entities) << std::hex << c.flags;
    // No flag reaches the sender, the subject, the body, the output text or lastError, so these
    // must survive even the row with all bits set.
    EXPECT_EQ(*m.sender.address, "s@b");
    EXPECT_EQ(m.subject, "Subject");
    EXPECT_EQ(m.bodyText, "Body");
    EXPECT_EQ(m.outputText, "text");
    EXPECT_EQ(m.lastError, -13);
  }
}

TEST(ComposedMessage, CopiesAreDeep) {
  ComposedMessage original = filledMessage();
  ComposedMessage copy = original;
  // The original is emptied after the copy was made, so anything the two shared would now be
  // missing from the copy.
  original.clearContents(0xFF);
  original.authors.clear();
  EXPECT_EQ(copy.authors.size(), 1u);
  EXPECT_EQ(copy.attachments.size(), 1u);
  // The attachment's bytes belong to the copy as well, not just its entry in the list.
  EXPECT_EQ(copy.attachments[0].file.data, "abc");
}

}  // namespace
}  // namespace kvo
