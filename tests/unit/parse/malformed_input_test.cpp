// The parser must survive any text: truncated, garbled, or random. These
// tests have no expected values beyond "nothing breaks and the invariants
// hold"; the sanitizer build turns a bad read into a failure.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "parse/content_type_field.h"
#include "parse/disposition_field.h"
#include "parse/message_text.h"
#include "parse/parsed_message.h"
#include "parse_test_text.h"
#include "parsed_structure.h"

namespace kvo {
namespace {

// Every index in exactly one list, every index inside the entity list.
void expectSortedOnce(const ParsedMessage& message, std::string_view label) {
  std::vector<int> seen(message.parts.size(), 0);
  for (const auto* list : {&message.bodyIndexes, &message.attachmentIndexes, &message.encapsulatedIndexes}) {
    for (int32_t index : *list) {
      ASSERT_GE(index, 0) << label;
      ASSERT_LT(index, message.entityCount()) << label;
      ++seen[static_cast<size_t>(index)];
    }
  }
  for (int count : seen) ASSERT_EQ(count, 1) << label;
}

// Parses text and walks everything a reader would reach: field values,
// nested parts, enclosed messages, and the written text parsed again.
void exercise(std::string text, std::string_view label, int depth = 0) {
  ParsedMessage message;
  message.takeRawText(std::move(text));
  message.parse(true);
  ASSERT_FALSE(message.bodyText.has_value()) << label;
  expectSortedOnce(message, label);
  for (const MimeEntity& entity : message.parts) {
    ContentTypeField contentType(entity.headerValue("Content-Type"));
    contentType.parse();
    DispositionField disposition(entity.headerValue("Content-Disposition"));
    disposition.parse();
    disposition.cleanFileName();
    (void)entity.contentClass();
    (void)entity.hasUnrecognisedEncoding();
    MultipartEntity nested(entity);
    if (nested.splitIntoParts(false)) {
      ASSERT_FALSE(nested.bodyText.has_value()) << label;
    }
  }
  if (depth == 0) {
    for (int32_t i = 0; i < message.encapsulatedCount(); ++i) {
      const MimeEntity* enclosed = message.encapsulatedAt(i);
      exercise(enclosed->bodyText.value_or(""), label, depth + 1);
    }
    const std::string written = reserialise(message);
    ParsedMessage again;
    again.takeRawText(std::string(written));
    again.parse(true);
    // Whatever was read survives being written and read again.
    test::expectSameStructure(message, again, label);
  }
}

TEST(MalformedInput, EveryPrefixOfAMultipartMessage) {
  const std::string text = test::readFixture("mixed_attachments.eml");
  ASSERT_GT(text.size(), 1000u);
  for (size_t length = 0; length <= text.size(); ++length) {
    exercise(text.substr(0, length), "prefix " + std::to_string(length));
    if (HasFatalFailure()) return;
  }
}

TEST(MalformedInput, RandomByteChanges) {
  const char* fixtures[] = {"mixed_attachments.eml", "sender_quirks.eml", "digest.eml",
                            "nested_early_close.eml"};
  // Bytes that steer the scanners, with ordinary and high bytes mixed in.
  const std::string_view steering("\r\n-:;\"[]<>\\(),=@ \t/x\xff\x80", 23);
  std::mt19937 random(20030107);
  for (const char* name : fixtures) {
    const std::string original = test::readFixture(name);
    ASSERT_FALSE(original.empty()) << name;
    for (int round = 0; round < 1000; ++round) {
      std::string text = original;
      const int changes = 1 + static_cast<int>(random() % 8);
      for (int c = 0; c < changes; ++c) {
        if (text.empty()) break;
        const size_t at = random() % text.size();
        switch (random() % 4) {
          case 0:
            text[at] = steering[random() % steering.size()];
            break;
          case 1:
            text[at] = static_cast<char>(random() % 256);
            break;
          case 2:
            text.erase(at, 1 + random() % 16);
            break;
          default:
            text.insert(at, 1, steering[random() % steering.size()]);
            break;
        }
      }
      exercise(text, std::string(name) + " round " + std::to_string(round));
      if (HasFatalFailure()) return;
    }
  }
}

TEST(MalformedInput, RandomHeaderValues) {
  // Short values built only from the characters the field readers react to.
  const std::string_view alphabet("\"[]\\<>:;,()=/@ ab\r\n\t", 21);
  std::mt19937 random(7);
  for (int round = 0; round < 50000; ++round) {
    std::string value;
    const size_t length = random() % 24;
    for (size_t i = 0; i < length; ++i) value += alphabet[random() % alphabet.size()];
    AddressList list;
    list.setText(value);
    list.read();
    for (const AddressPair& mailbox : list.mailboxes) {
      ASSERT_TRUE(mailbox.address || mailbox.name) << value;
    }
    ContentTypeField contentType{std::string_view(value)};
    contentType.parse();
    DispositionField disposition{std::string_view(value)};
    disposition.parse();
    disposition.cleanFileName();
  }
}

}  // namespace
}  // namespace kvo
