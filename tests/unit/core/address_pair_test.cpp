/*
 * Pins how AddressPair checks its two optional fields and how it is built, compared and copied.
 * Address and name are judged separately, so each table leaves the other field absent. They differ
 * on absence: a missing or empty address is refused, a missing or empty name passes.
 */
#include "core/address_pair.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kvo {
namespace {

// An address needs exactly one "@" with text on both sides, and no CR, LF or byte above 127.
// Beyond that its syntax is not judged.
TEST(AddressPair, AddressCheck) {
  const struct {
    OwnedString address;
    bool expected;
  } cases[] = {
      {"a@b", true},
      {"john.doe@example.com", true},
      {"a b@c", true},  // spaces are not examined
      {"\"q\"@b", true},
      {std::nullopt, false},
      {"", false},
      {"@", false},
      {"ab", false},
      {"@b", false},
      {"a@", false},
      {"a@@b", false},
      {"a@b@c", false},
      {"a\xC8@b", false},
      {"a\n@b", false},
      {"a\r@b", false},
      {"a@b\r\n", false},
      // A folded break passes the text check but would split an SMTP command.
      {"a@b\r\n c", false},
      {"a\r\n\t@b", false},
  };
  for (const auto& c : cases) {
    const AddressPair pair(c.address, std::nullopt);
    EXPECT_EQ(pair.addressAcceptable(), c.expected) << (c.address ? '"' + *c.address + '"' : "(absent)");
  }
}

TEST(AddressPair, NameCheck) {
  const struct {
    OwnedString name;
    bool expected;
  } cases[] = {
      {std::nullopt, true},     {"", true},      {"John Doe", true}, {"\"Doe, John\"", true},
      {"Long\r\n name", false}, {"a\nb", false}, {"a\rb", false},    {"name\r\n", false},
      {"J\xC8rg", false},
  };
  for (const auto& c : cases) {
    const AddressPair pair(std::nullopt, c.name);
    EXPECT_EQ(pair.nameAcceptable(), c.expected) << (c.name ? '"' + *c.name + '"' : "(absent)");
  }
}

TEST(AddressPair, NullCStringsGiveAbsentFields) {
  const AddressPair none(nullptr, nullptr);
  EXPECT_FALSE(none.address.has_value());
  EXPECT_FALSE(none.name.has_value());
  EXPECT_EQ(none, AddressPair());

  // An empty string is a present value, so this pair must not equal the one built from nulls.
  const AddressPair empty("", "");
  EXPECT_EQ(empty.address, OwnedString(""));
  EXPECT_EQ(empty.name, OwnedString(""));
  EXPECT_NE(empty, none);
}

TEST(AddressPair, CopiesAreIndependent) {
  AddressPair original("a@b", "A");
  AddressPair copy = original;
  // One change alters a field's content, the other its presence; neither may reach the original.
  copy.address->append(".c");
  copy.name.reset();
  EXPECT_EQ(original.address, OwnedString("a@b"));
  EXPECT_EQ(original.name, OwnedString("A"));
}

}  // namespace
}  // namespace kvo
