/*
 * Checks the functions that append one mailbox or one group to a header line and fold it when
 * needed. The caller passes the column already reached and the indent of a continuation line, and
 * gets back the new column, so successive calls can share one running position. The expected
 * columns follow from a line limit of 78 characters.
 */
#include "compose/mailbox_format.h"

#include <gtest/gtest.h>

#include <string>

namespace kvo {
namespace {

// A leading quote is enough to count as already quoted: "\"Starts with a quote" passes through
// without a closing quote or escapes.
TEST(QuotedName, QuotesAndEscapesUnlessAlreadyQuoted) {
  struct Case {
    const char* name;
    const char* written;
  };
  const Case cases[] = {
      {"Sales Desk", "\"Sales Desk\""},
      {"Sales \"West\" Desk", "\"Sales \\\"West\\\" Desk\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"\"Already quoted\"", "\"Already quoted\""},
      {"\"Starts with a quote", "\"Starts with a quote"},
      {"", "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quotedName(c.name), c.written) << c.name;
}

TEST(MailboxFormat, NamePartAndAddressPart) {
  struct Case {
    const char* address;
    const char* name;
    const char* written;
  };
  const Case cases[] = {
      {"a@b", nullptr, "<a@b>"},
      {"a@b", "Ann", "\"Ann\" <a@b>"},
      {"  a@b  ", "  Ann  ", "\"Ann\" <a@b>"},
      {"a@b", "   ", "<a@b>"},
      {"a@b", "", "<a@b>"},
      {"<a@b>", nullptr, "<a@b>"},
      {" <a@b>", "\"Ann B.\"", "\"Ann B.\" <a@b>"},
      {"a@b", "Sales \"West\" Desk", "\"Sales \\\"West\\\" Desk\" <a@b>"},
  };
  for (const Case& c : cases) {
    std::string out;
    // Starting at column 6 with short text nothing folds, so the returned column must be 6 plus
    // the characters appended. A name that trims to nothing is left out together with its quotes.
    const size_t column = appendMailbox(out, AddressPair(c.address, c.name), 6, 6);
    EXPECT_EQ(out, c.written) << c.address;
    EXPECT_EQ(column, 6 + out.size()) << c.address;
  }
}

TEST(MailboxFormat, FoldsBeforeAPieceThatPassesTheLimit) {
  const std::string address18 = "abcdefghijklm@x.yz";  // 18 characters, 20 with brackets
  ASSERT_EQ(address18.size(), 18u);
  struct Case {
    const char* label;
    size_t column;
    std::string name;
    const char* expected;
    size_t columnAfter;
  };
  // The name and the address are separate pieces. From 58 the 20 characters end at 78 and fit;
  // from 59 they would end at 79, so the address moves to column 4 and ends at 24. From 60 the
  // name and its space reach 66, and only the address folds.
  const Case cases[] = {
      {"fits exactly", 58, "", "<abcdefghijklm@x.yz>", 78},
      {"one too many", 59, "", "\r\n    <abcdefghijklm@x.yz>", 24},
      {"name fits, address folds", 60, "Ann", "\"Ann\" \r\n    <abcdefghijklm@x.yz>", 24},
      {"name folds, address follows", 75, "Ann", "\r\n    \"Ann\" <abcdefghijklm@x.yz>", 30},
  };
  for (const Case& c : cases) {
    std::string out;
    const size_t column = appendMailbox(
        out, AddressPair(address18.c_str(), c.name.empty() ? nullptr : c.name.c_str()), c.column, 4);
    EXPECT_EQ(out, c.expected) << c.label;
    EXPECT_EQ(column, c.columnAfter) << c.label;
  }
  // A piece longer than a line goes whole onto its own line.
  const std::string longAddress = std::string(90, 'a') + "@b";
  std::string out;
  // The fold is written although the column already equals the indent, since the 94 characters
  // would end at 98, past the limit. The address is not split.
  EXPECT_EQ(appendMailbox(out, AddressPair(longAddress.c_str(), nullptr), 4, 4), 4 + longAddress.size() + 2);
  EXPECT_EQ(out, "\r\n    <" + longAddress + ">");
}

ComposedGroup group(const char* name, int32_t showMembers, std::initializer_list<const char*> addresses) {
  ComposedGroup g;
  g.name = name;
  g.showMembers = showMembers;
  for (const char* address : addresses) g.members.emplace_back(address, nullptr);
  return g;
}

TEST(MailboxFormat, Groups) {
  struct Case {
    const char* label;
    ComposedGroup group;
    size_t column;
    const char* expected;
    size_t columnAfter;
  };
  // The semicolon is a piece of its own. In the last case "\"G\": " runs from 33 to 38 and the
  // 40-character mailbox ends at 78, so the semicolon goes to a new line at column 4 and the
  // result is 5.
  const Case cases[] = {
      {"hidden members", group("Friends", 0, {"a@b", "c@d"}), 4, "\"Friends\":;", 15},
      {"shown members", group("Friends", 1, {"a@b", "c@d"}), 4, "\"Friends\": <a@b>, <c@d>;", 28},
      {"quoted name", group("\"Friends\"", 1, {"a@b"}), 4, "\"Friends\": <a@b>;", 21},
      {"escaped name", group("The \"A\" Team", 0, {"a@b"}), 4, "\"The \\\"A\\\" Team\":;", 22},
      {"closing semicolon folds", group("G", 1, {"abcdefghijklmnopqrstuvwxyz@example.com"}), 33,
       "\"G\": <abcdefghijklmnopqrstuvwxyz@example.com>\r\n    ;", 5},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(appendGroup(out, c.group, c.column, 4), c.columnAfter) << c.label;
    EXPECT_EQ(out, c.expected) << c.label;
  }
}

}  // namespace
}  // namespace kvo
