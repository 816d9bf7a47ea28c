/*
 * Checks that the local host has a non-empty name, and that resolving keeps a numeric address as
 * it is and gives no value for "".
 */
#include "platform/host_name.h"

#include <gtest/gtest.h>

namespace kvo::platform {
namespace {

TEST(HostName, LocalNameIsGiven) {
  const auto name = localHostName();
  ASSERT_TRUE(name.has_value());
  EXPECT_FALSE(name->empty());
}

TEST(HostName, CanonicalNameFromTheResolver) {
  EXPECT_EQ(canonicalHostName("localhost"), "localhost");
  EXPECT_EQ(canonicalHostName("127.0.0.1"), "127.0.0.1");
  EXPECT_FALSE(canonicalHostName("").has_value());
}

}  // namespace
}  // namespace kvo::platform
