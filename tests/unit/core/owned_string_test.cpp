/*
 * Checks the small helpers for trimming spaces, for strings that may be absent, and for turning
 * result codes into names. The trimming table runs one input through the in-place functions and
 * the copying one, whose results must agree.
 */
#include "core/owned_string.h"

#include <gtest/gtest.h>

#include "core/result_code.h"
#include "kvo_email.h"

namespace kvo {
namespace {

TEST(Trim, OnlySpacesCount) {
  struct Case {
    const char* in;
    const char* both;
    const char* initial;
    const char* final;
  } cases[] = {
      {"   ", "", "", ""},
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\ta\t", "\ta\t", "\ta\t", "\ta\t"},
      {"", "", "", ""},
      {"x", "x", "x", "x"},
  };
  // Three of the functions edit their argument, so each gets its own copy of the input.
  for (const auto& c : cases) {
    std::string both = c.in, initial = c.in, final = c.in;
    trimSpaces(both);
    trimInitialSpaces(initial);
    trimFinalSpaces(final);
    EXPECT_EQ(both, c.both) << '"' << c.in << '"';
    EXPECT_EQ(initial, c.initial) << '"' << c.in << '"';
    EXPECT_EQ(final, c.final) << '"' << c.in << '"';
    EXPECT_EQ(trimmedSpaces(c.in), c.both);
  }
}

TEST(OwnedString, AbsentDiffersFromEmpty) {
  EXPECT_FALSE(ownedFrom(nullptr).has_value());
  EXPECT_EQ(ownedFrom(""), OwnedString(""));
  OwnedString absent;
  trimSpaces(absent);
  EXPECT_FALSE(absent.has_value());
  EXPECT_FALSE(viewOf(absent).has_value());
}

TEST(ResultCode, EveryContractCodeHasAName) {
  EXPECT_STREQ(resultCodeName(EMAIL_ERR_TIMEOUT), "EMAIL_ERR_TIMEOUT");
  EXPECT_STREQ(resultCodeName(EMAIL_ERR_DIALOG_FAILED), "EMAIL_ERR_DIALOG_FAILED");
  // The loop covers the whole range of named codes, -25 to 1, but skips 0. The -26 below is the
  // first value past its lower end.
  for (int code = -25; code <= 1; ++code) {
    if (code == 0) continue;
    EXPECT_STRNE(resultCodeName(code), "UNKNOWN") << code;
  }
  EXPECT_STREQ(resultCodeName(EMAIL_ERR_CERTIFICATE), "EMAIL_ERR_CERTIFICATE");
  EXPECT_STREQ(resultCodeName(-26), "UNKNOWN");
  EXPECT_STREQ(resultCodeText(-23), "certificate did not verify");
}

}  // namespace
}  // namespace kvo
