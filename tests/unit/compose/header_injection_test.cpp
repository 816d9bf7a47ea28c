// Whatever text a composing call accepts, the written message reads back
// with exactly the header fields that were added: no value, name or group
// name may end a header line early and start a field of its own (a Bcc, or
// the empty line that ends the header block). Every path of the writer that
// puts caller text into a header is fed every hostile string below.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "compose/composed_message.h"
#include "compose_fixture.h"
#include "parse/parsed_message.h"

namespace kvo {
namespace {

const std::vector<std::string> kHostile = {
    "[\r\n ",             // a fold that the trimming leaves bare
    "x\r\n Bcc: evil@x",  // a fold that looks like a field after unfolding
    "x\r\nBcc: evil@x",   // a line break without a fold
    "x\nBcc: evil@x",     // bare LF
    "x\rBcc: evil@x",     // bare CR
    "x\r\n\r\nbody",      // the end of the header block
    "x\r\n \r\n",         // a fold that ends in a line break
    "x\r\n",              // a trailing line break
    "\r\n x",             // a fold at the very start
    "\" <evil@x>, \"",    // quotes that close early
    "a\\\"\r\n b",        // an escaped quote before a fold
    "long " + std::string(200, 'w') + " words\r\n wrapped",
    "\t\r\n\t",
    "=?utf-8?q?x=0D=0ABcc:_evil@x?=",  // an encoded word stays a word
};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
}

std::map<std::string, int> namesOf(const std::vector<HeaderField>& headers) {
  std::map<std::string, int> names;
  for (const HeaderField& header : headers) ++names[lower(header.name)];
  return names;
}

struct Path {
  const char* label;
  // Applies the text; returns whether the call accepted it.
  std::function<bool(ComposedMessage&, const char*)> apply;
};

const std::vector<Path>& paths() {
  static const std::vector<Path> all = {
      {"author name", [](ComposedMessage& m, const char* t) { return m.addAuthor("a@example.test", t); }},
      {"sender name", [](ComposedMessage& m, const char* t) { return m.setSender("s@example.test", t); }},
      {"reply-to name", [](ComposedMessage& m, const char* t) { return m.addReplyTo("Bcc: evil@x", t); }},
      {"recipient name",
       [](ComposedMessage& m, const char* t) { return m.addRecipient("r@example.test", t, RECIPIENT_CC); }},
      {"group name",
       [](ComposedMessage& m, const char* t) {
         return m.addRecipientsGroup(t, {AddressPair("g@example.test", nullptr)}, RECIPIENT_TO, 1);
       }},
      {"reply-to group name",
       [](ComposedMessage& m, const char* t) {
         return m.addReplyToGroup(t, {AddressPair("g@example.test", "G")}, 1);
       }},
      {"group member name",
       [](ComposedMessage& m, const char* t) {
         return m.addRecipientsGroup("Team", {AddressPair("g@example.test", t)}, RECIPIENT_TO, 1);
       }},
      {"subject", [](ComposedMessage& m, const char* t) { return m.setSubject(t); }},
      {"header value", [](ComposedMessage& m, const char* t) { return m.addHeader("X-Note", t); }},
      {"attachment display name",
       [](ComposedMessage& m, const char* t) {
         return m.addAttachment(test::composeData("report.txt").c_str(), ENCODING_BASE64, t, nullptr);
       }},
      {"attachment description",
       [](ComposedMessage& m, const char* t) {
         return m.addAttachment(test::composeData("report.txt").c_str(), ENCODING_BASE64, nullptr, t);
       }},
      {"entity file name",
       [](ComposedMessage& m, const char* t) {
         return m.addMimeEntity("part\r\n", "plain", nullptr, ENCODING_7BIT, t, nullptr, 0);
       }},
      {"entity description",
       [](ComposedMessage& m, const char* t) {
         return m.addMimeEntity("part\r\n", "plain", nullptr, ENCODING_7BIT, nullptr, t, 0);
       }},
      {"entity header value",
       [](ComposedMessage& m, const char* t) {
         return m.addMimeEntity("part\r\n", "plain", nullptr, ENCODING_7BIT, nullptr, nullptr, 0) &&
                m.addMimeEntityHeader(0, "X-Part", t);
       }},
  };
  return all;
}

TEST(HeaderInjection, AcceptedTextNeverAddsAHeaderField) {
  for (const Path& path : paths()) {
    // The same message without the hostile text, for the fields to expect.
    ComposedMessage plain;
    ASSERT_TRUE(plain.addAuthor("a@example.test", nullptr));
    ASSERT_TRUE(path.apply(plain, "plain text")) << path.label;
    ASSERT_TRUE(plain.writeMessage(true, test::exampleInputs())) << path.label;
    ParsedMessage expected;
    expected.takeRawText(std::string(plain.outputText));
    expected.parse(true);

    for (const std::string& text : kHostile) {
      ComposedMessage m;
      ASSERT_TRUE(m.addAuthor("a@example.test", nullptr));
      if (!path.apply(m, text.c_str())) continue;  // refused: nothing to write
      const std::string where = std::string(path.label) + " \"" + text + "\"";
      ASSERT_TRUE(m.writeMessage(true, test::exampleInputs())) << where;
      ParsedMessage parsed;
      parsed.takeRawText(std::string(m.outputText));
      parsed.parse(true);
      EXPECT_EQ(namesOf(parsed.headers), namesOf(expected.headers)) << where << "\n" << m.outputText;
      ASSERT_EQ(parsed.parts.size(), expected.parts.size()) << where << "\n" << m.outputText;
      for (size_t i = 0; i < parsed.parts.size(); ++i) {
        EXPECT_EQ(namesOf(parsed.parts[i].headers), namesOf(expected.parts[i].headers))
            << where << ", part " << i << "\n"
            << m.outputText;
      }
      for (const auto& list : parsed.addressLists) {
        for (const AddressPair& mailbox : list.mailboxes) {
          EXPECT_NE(mailbox.address.value_or(""), "evil@x") << where << "\n" << m.outputText;
        }
      }
    }
  }
}

// The case found by the probe: AddReplyTo with the address "Bcc: evil@x"
// and the name "[" CR LF SP.
TEST(HeaderInjection, NameEndingInAFoldIsRefused) {
  ComposedMessage m;
  EXPECT_FALSE(m.addReplyTo("Bcc: evil@x", "[\r\n "));
  EXPECT_EQ(m.lastError, EMAIL_ERR_INVALID_NAME);
  EXPECT_FALSE(m.addRecipientsGroup("[\r\n ", {AddressPair("g@example.test", nullptr)}, RECIPIENT_TO, 1));
  EXPECT_EQ(m.lastError, EMAIL_ERR_INVALID_NAME);
}

}  // namespace
}  // namespace kvo
