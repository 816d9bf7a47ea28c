/*
 * Pins how a composed message turns its stored addresses into the envelope, apart from the header
 * text. Accessors are called straight after the add calls, with no write in between. Stored
 * addresses keep the caller's spelling, and spaces and brackets go when the envelope address is
 * read.
 */
#include <gtest/gtest.h>

#include <string>

#include "compose/composed_message.h"
#include "kvo_email.h"

namespace kvo {
namespace {

// Brackets go only as a matching pair: "<a@b" keeps its single one, and "<<a@b>>" loses just the
// outer two. Spaces are trimmed outside and inside the pair, so " < a@b > " gives "a@b".
TEST(Envelope, AddressesLoseSpacesAndOnePairOfBrackets) {
  struct Case {
    const char* given;
    const char* envelope;
  };
  const Case cases[] = {
      {"a@b", "a@b"},       {"  a@b  ", "a@b"}, {"<a@b>", "a@b"}, {" < a@b > ", "a@b"},
      {"<<a@b>>", "<a@b>"}, {"<a@b", "<a@b"},   {"a@b>", "a@b>"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(envelopeAddressOf(c.given), c.envelope) << c.given;
}

TEST(Envelope, SenderIsTheFirstAuthor) {
  ComposedMessage m;
  EXPECT_EQ(m.envelopeSenderAddress(), "");  // the null reverse path
  EXPECT_EQ(m.authorAt(0), nullptr);
  ASSERT_TRUE(m.addAuthor(" <first@b> ", "First"));
  ASSERT_TRUE(m.addAuthor("second@b", nullptr));
  ASSERT_TRUE(m.setSender("sender@b", nullptr));  // not part of the envelope
  EXPECT_EQ(m.envelopeSenderAddress(), "first@b");
  ASSERT_NE(m.authorAt(1), nullptr);
  EXPECT_EQ(*m.authorAt(1)->address, "second@b");
  EXPECT_EQ(*m.authorAt(0)->address, " <first@b> ");  // stored as given
  EXPECT_EQ(m.authorAt(2), nullptr);
  EXPECT_EQ(m.authorAt(-1), nullptr);
}

TEST(Envelope, RecipientsInListOrderThenGroupMembers) {
  ComposedMessage m;
  EXPECT_EQ(m.envelopeRecipientCount(), 0);
  // The adds run from Bcc up to To, with groups ahead of mailboxes, so an implementation that
  // merely kept insertion order would fail the expected list.
  ASSERT_TRUE(m.addRecipientsGroup("B", {AddressPair("bg1@x", nullptr), AddressPair("bg2@x", nullptr)},
                                   RECIPIENT_BCC, 0));
  ASSERT_TRUE(m.addRecipient("bcc@x", nullptr, RECIPIENT_BCC));
  ASSERT_TRUE(m.addRecipientsGroup("C", {AddressPair("cg@x", nullptr)}, RECIPIENT_CC, 1));
  ASSERT_TRUE(m.addRecipient("<cc@x>", nullptr, RECIPIENT_CC));
  ASSERT_TRUE(m.addRecipientsGroup("T", {AddressPair("tg@x", nullptr)}, RECIPIENT_TO, 1));
  ASSERT_TRUE(m.addRecipient("to@x", nullptr, RECIPIENT_TO));
  ASSERT_TRUE(m.addRecipient("to@x", nullptr, RECIPIENT_TO));  // not merged
  ASSERT_TRUE(m.addReplyTo("reply@x", nullptr));               // not a recipient
  const char* expected[] = {"to@x", "to@x", "cc@x", "bcc@x", "tg@x", "cg@x", "bg1@x", "bg2@x"};
  ASSERT_EQ(m.envelopeRecipientCount(), 8);
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(m.envelopeRecipientAddress(i), expected[i]) << i;
    ASSERT_NE(m.envelopeRecipient(i), nullptr);
  }
  // The pair comes back as stored, brackets included, whereas envelopeRecipientAddress(2) gave
  // "cc@x" for the same index.
  EXPECT_EQ(*m.envelopeRecipient(2)->address, "<cc@x>");
  EXPECT_EQ(m.envelopeRecipient(8), nullptr);
  EXPECT_EQ(m.envelopeRecipient(-1), nullptr);
  EXPECT_EQ(m.envelopeRecipientAddress(8), std::nullopt);
}

}  // namespace
}  // namespace kvo
