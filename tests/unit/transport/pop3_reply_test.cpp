// Reading POP3 status and listing lines.
#include "transport/pop3_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace kvo {
namespace {

TEST(Pop3Reply, PositiveIndicator) {
  const struct {
    const char* reply;
    bool positive;
  } cases[] = {
      {"+OK\r\n", true},      {"+ok lower case\r\n", true},
      {"+oK\r\n", true},      {"  +OK after spaces\r\n", true},
      {"-ERR no\r\n", false}, {"+O\r\n", false},
      {"OK\r\n", false},      {"", false},
      {"+OK", true},          {"\t+OK\r\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isPositivePop3Reply(c.reply), c.positive) << '"' << c.reply << '"';
  }
}

TEST(Pop3Reply, StatusArgumentsStartAfterTheIndicator) {
  EXPECT_EQ(pop3StatusArguments("+OK 2 320\r\n"), " 2 320\r\n");
  EXPECT_EQ(pop3StatusArguments("  +ok 1 5\r\n"), " 1 5\r\n");
  EXPECT_EQ(pop3StatusArguments("+O"), "");
}

TEST(Pop3Reply, TwoNumbers) {
  const struct {
    const char* range;
    bool readable;
    uint32_t first;
    uint32_t second;
  } cases[] = {
      {" 2 320\r\n", true, 2, 320},
      {"1 120", true, 1, 120},
      {"  7   9", true, 7, 9},
      {" 2\r\n", false, 0, 0},  // no SP after the first number
      {" 2 ", false, 0, 0},     // the second number would start past the range
      {"", false, 0, 0},
      {" abc 12", true, 0, 12},  // read as the C conversion does: no digits, 0
      {" 4294967295 1", true, 4294967295u, 1},
      {" 3 44octets", true, 3, 44},
  };
  for (const auto& c : cases) {
    const auto numbers = readPop3Numbers(c.range);
    ASSERT_EQ(numbers.has_value(), c.readable) << '"' << c.range << '"';
    if (numbers) {
      EXPECT_EQ(numbers->first, c.first) << '"' << c.range << '"';
      EXPECT_EQ(numbers->second, c.second) << '"' << c.range << '"';
    }
  }
}

TEST(Pop3Reply, NumberAndId) {
  const std::string seventy(70, 'x');
  const struct {
    std::string range;
    bool readable;
    uint32_t number;
    std::string id;
  } cases[] = {
      {" 1 000000016b2a8d54\r\n", true, 1, "000000016b2a8d54"},
      {"2 QhdPYR:00CBA09", true, 2, "QhdPYR:00CBA09"},
      {"3 abc def", true, 3, "abc"},  // the id ends at SP
      {"3 ab\x01"
       "cd",
       true, 3, "ab"},                            // and at a control character
      {"4 " + seventy + "yz", true, 4, seventy},  // cut at 70
      {"5 ", false, 0, ""},                       // nothing after the SP
      {"5", false, 0, ""},
      {" 1 \r\n", true, 1, ""},  // something follows, but no id character
  };
  for (const auto& c : cases) {
    const auto entry = readPop3NumberAndId(c.range);
    ASSERT_EQ(entry.has_value(), c.readable) << '"' << c.range << '"';
    if (entry) {
      EXPECT_EQ(entry->number, c.number) << '"' << c.range << '"';
      EXPECT_EQ(entry->id, c.id) << '"' << c.range << '"';
    }
  }
}

}  // namespace
}  // namespace kvo
