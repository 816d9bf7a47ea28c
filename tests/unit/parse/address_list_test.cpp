/*
 * Runs AddressList over address header text and compares what it read with the expected mailboxes
 * and groups. Work goes through setText, then read, which fills the lists; the tests then look at
 * the lists directly or through the counting and indexing queries. Plain value types with equality
 * take the place of the list's own entries, so that a whole result can be compared at once and
 * printed when it differs.
 */
#include "parse/address_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kvo {
namespace {

using Maybe = std::optional<std::string>;

// An absent part is kept apart from an empty one: "John <>" must give no address at all, not an
// empty address.
struct Mailbox {
  Maybe address;
  Maybe name;
  friend bool operator==(const Mailbox&, const Mailbox&) = default;
};

struct Group {
  std::string name;
  std::vector<Mailbox> members;
  friend bool operator==(const Group&, const Group&) = default;
};

std::vector<Mailbox> mailboxesOf(const std::vector<AddressPair>& pairs) {
  std::vector<Mailbox> out;
  for (const AddressPair& pair : pairs) out.push_back({pair.address, pair.name});
  return out;
}

std::vector<Group> groupsOf(const AddressList& list) {
  std::vector<Group> out;
  for (const AddressGroup& group : list.groups) out.push_back({group.name, mailboxesOf(group.members)});
  return out;
}

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// type it prints.
void PrintTo(const Mailbox& m, std::ostream* os) {
  *os << "{" << m.address.value_or("<none>") << ", " << m.name.value_or("<none>") << "}";
}
void PrintTo(const Group& g, std::ostream* os) {
  *os << g.name << ":";
  for (const Mailbox& m : g.members) PrintTo(m, os);
}

struct ListCase {
  const char* value;
  std::vector<Mailbox> mailboxes;
  std::vector<Group> groups;
};

// A colon can open a group even inside angle brackets: "<@a:b@c>" becomes group "<@a" with member
// b@c. The semicolon closes the group, and text from there to the next comma is dropped, so "G:
// a@b; H: c@d;, e@f" yields group G and mailbox e@f, without H.
TEST(AddressList, ReadsMailboxesAndGroups) {
  const std::nullopt_t none = std::nullopt;
  const ListCase cases[] = {
      {"a@b", {{"a@b", none}}, {}},
      {"John Doe <a@b>", {{"a@b", "John Doe"}}, {}},
      {"a@b (John Doe)", {{"a@b", none}}, {}},
      {"<a@b>", {{"a@b", none}}, {}},
      {"John <>", {{none, "John"}}, {}},
      {"a@b, c@d", {{"a@b", none}, {"c@d", none}}, {}},
      {"a@b,,c@d", {{"a@b", none}, {"c@d", none}}, {}},
      {"a@b, , c@d", {{"a@b", none}, {"c@d", none}}, {}},
      {"a@b,", {{"a@b", none}}, {}},
      {", a@b", {{"a@b", none}}, {}},
      {"Team: a@b, c@d;, e@f", {{"e@f", none}}, {{"Team", {{"a@b", none}, {"c@d", none}}}}},
      {"undisclosed-recipients:;", {}, {{"undisclosed-recipients", {}}}},
      {"<@a:b@c>", {}, {{"<@a", {{"b@c", none}}}}},
      {"\"Doe, John\" <a@b>", {{"a@b", "Doe, John"}}, {}},
      {"Team: a@b, c@d", {}, {{"Team", {{"a@b", none}, {"c@d", none}}}}},
      {"Ann\r\n <a@b>,\r\n\tc@d", {{"a@b", "Ann"}, {"c@d", none}}, {}},
      {"x@[1.2.3.4]", {{"x@[1.2.3.4]", none}}, {}},
      {"Ann <x@[\"odd\" , lit]>", {{"x@[\"odd\" , lit]", "Ann"}}, {}},
      {"\"a\\\"b\" <q\\@x@y>", {{"q@x@y", "a\"b"}}, {}},
      {"\"quoted\"@example.org", {{"quoted@example.org", none}}, {}},
      {"a\\,b@c, d@e", {{"a,b@c", none}, {"d@e", none}}, {}},
      {"<a@b> trailing words", {{"a@b", none}}, {}},
      // A group with an empty name and no members is left out; one with
      // members stays unnamed.
      {":;", {}, {}},
      {": a@b;", {}, {{"", {{"a@b", none}}}}},
      {"G: a@b; H: c@d;", {}, {{"G", {{"a@b", none}}}}},
      {"G: a@b; H: c@d;, e@f", {{"e@f", none}}, {{"G", {{"a@b", none}}}}},
      {"Gr\\:oup <a@b>", {{"a@b", "Gr:oup"}}, {}},
      {"(only a comment)", {}, {}},
      {"", {}, {}},
      {"   ", {}, {}},
  };
  for (const ListCase& c : cases) {
    AddressList list;
    list.setText(std::string_view(c.value));
    list.read();
    EXPECT_EQ(mailboxesOf(list.mailboxes), c.mailboxes) << c.value;
    EXPECT_EQ(groupsOf(list), c.groups) << c.value;
  }
}

TEST(AddressList, AbsentTextGivesEmptyLists) {
  AddressList list;
  list.setText(std::nullopt);
  list.read();
  EXPECT_EQ(list.mailboxCount(), 0);
  EXPECT_EQ(list.groupCount(), 0);
}

TEST(AddressList, ReadingAgainEmptiesTheListsFirst) {
  AddressList list;
  list.setText(std::string_view("a@b, G: c@d;"));
  list.read();
  ASSERT_EQ(list.mailboxCount(), 1);
  ASSERT_EQ(list.groupCount(), 1);
  // Without the clearing, a@b would stay in front of e@f and group G would still be counted.
  list.setText(std::string_view("e@f"));
  list.read();
  // The outer parentheses keep the macro from splitting its argument at the comma inside the
  // braces.
  EXPECT_EQ(mailboxesOf(list.mailboxes), (std::vector<Mailbox>{{"e@f", std::nullopt}}));
  EXPECT_EQ(list.groupCount(), 0);
}

TEST(AddressList, QueriesAndDeepCopies) {
  AddressList list;
  list.setText(std::string_view("Ann <a@b>, Team: c@d, Bob <e@f>;"));
  list.read();
  // The original is reset after copying, so entries shared between the two would vanish from the
  // copy as well.
  AddressList copy = list;
  list.reset();
  EXPECT_EQ(list.mailboxCount(), 0);
  ASSERT_EQ(copy.mailboxCount(), 1);
  EXPECT_EQ(copy.mailboxAt(0).name, "Ann");
  ASSERT_EQ(copy.groupCount(), 1);
  EXPECT_EQ(copy.groupNameAt(0), "Team");
  ASSERT_EQ(copy.memberCountAt(0), 2);
  // The group index comes first, then the member index, both from zero, so this is Bob in Team.
  EXPECT_EQ(copy.memberAt(0, 1).address, "e@f");
  EXPECT_EQ(copy.memberAt(0, 1).name, "Bob");
}

TEST(AddressList, LongListReadsInOnePass) {
  // Thousands of items: a reader that rescans from the front would take
  // seconds here.
  std::string value;
  // The text ends in a comma and a blank, and an empty last item adds no mailbox, so the count is
  // exactly 20000 and the last index 19999.
  for (int i = 0; i < 20000; ++i)
    value += "User " + std::to_string(i) + " <u" + std::to_string(i) + "@x.org>, ";
  AddressList list;
  list.setText(value);
  list.read();
  ASSERT_EQ(list.mailboxCount(), 20000);
  EXPECT_EQ(list.mailboxAt(19999).address, "u19999@x.org");
  EXPECT_EQ(list.mailboxAt(19999).name, "User 19999");
}

}  // namespace
}  // namespace kvo
