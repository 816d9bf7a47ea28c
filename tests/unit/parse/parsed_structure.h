/*
 * Compares headers, entities, index lists and address lists in turn, handing each address list to
 * the first helper, and tags every failure with the caller's label.
 */
#pragma once
// Compares two parsed messages by everything a reader of them can see.
#include <gtest/gtest.h>

#include <string_view>

#include "parse/parsed_message.h"

namespace kvo::test {

inline bool sameAddresses(const AddressList& a, const AddressList& b) {
  // Unequal group counts end here, so the loop can index both sides by the same i; mailboxes and
  // groups must match in order too.
  if (a.mailboxes != b.mailboxes || a.groups.size() != b.groups.size()) return false;
  for (size_t i = 0; i < a.groups.size(); ++i) {
    if (a.groups[i].name != b.groups[i].name || a.groups[i].members != b.groups[i].members) return false;
  }
  return true;
}

inline void expectSameStructure(const ParsedMessage& a, const ParsedMessage& b, std::string_view label) {
  EXPECT_EQ(a.headers, b.headers) << label;
  // ASSERT leaves only this helper, before the loop could index b.parts past its end; the calling
  // test runs on.
  ASSERT_EQ(a.entityCount(), b.entityCount()) << label;
  for (size_t i = 0; i < a.parts.size(); ++i) {
    EXPECT_EQ(a.parts[i].headers, b.parts[i].headers) << label << " entity " << i;
    EXPECT_EQ(a.parts[i].bodyText, b.parts[i].bodyText) << label << " entity " << i;
  }
  EXPECT_EQ(a.bodyIndexes, b.bodyIndexes) << label;
  EXPECT_EQ(a.attachmentIndexes, b.attachmentIndexes) << label;
  EXPECT_EQ(a.encapsulatedIndexes, b.encapsulatedIndexes) << label;
  for (size_t f = 0; f < a.addressLists.size(); ++f) {
    EXPECT_TRUE(sameAddresses(a.addressLists[f], b.addressLists[f])) << label << " address list " << f;
  }
}

}  // namespace kvo::test
