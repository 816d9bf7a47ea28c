#include "compose/message_id.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "compose_fixture.h"

namespace kvo {
namespace {

TEST(MessageId, StampTicksUniquePartAndHost) {
  WriterInputs inputs = test::exampleInputs();
  EXPECT_EQ(makeMessageId(inputs), "<Sun5Jan2003102030.250+0100977.4711.1@mail.example.com>");

  inputs.officialHostName.reset();
  EXPECT_EQ(makeMessageId(inputs), "<Sun5Jan2003102030.250+0100977.4711.1@977>");

  inputs.now = MailDateTime();  // a clock that could not be read
  EXPECT_EQ(makeMessageId(inputs), "<977.4711.1@977>");
}

TEST(MessageId, TwoCallsInOneMillisecondDiffer) {
  // The platform's values, twice in a row, as two writers of one process on
  // one host would read them; the same millisecond is forced on the second.
  const WriterInputs first = currentWriterInputs(false);
  WriterInputs second = currentWriterInputs(false);
  second.now = first.now;
  second.messageIdTicks = first.messageIdTicks;
  second.officialHostName = first.officialHostName;
  const std::string a = makeMessageId(first);
  const std::string b = makeMessageId(second);
  EXPECT_NE(a, b);
  const std::regex form(
      R"(<[A-Z][a-z]{2}\d{1,2}[A-Z][a-z]{2}\d{10}\.\d{3}[+-]\d{4}\d+\.\d+\.\d+@[^<>@\s]+>)");
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_TRUE(std::regex_match(b, form)) << b;
  // The part before the call number names the process.
  const std::string pid = first.uniquePart.substr(0, first.uniquePart.find('.'));
  EXPECT_EQ(pid, second.uniquePart.substr(0, second.uniquePart.find('.')));
  EXPECT_EQ(pid, std::to_string(::getpid()));
}

TEST(MessageId, SavingReadsOnlyTheBoundaryTicks) {
  const WriterInputs inputs = currentWriterInputs(true);
  EXPECT_EQ(inputs.now, MailDateTime());
  EXPECT_FALSE(inputs.officialHostName);
  EXPECT_TRUE(inputs.uniquePart.empty());
}

}  // namespace
}  // namespace kvo
