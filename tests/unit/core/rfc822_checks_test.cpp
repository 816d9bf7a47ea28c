/*
 * Checks the predicates that decide whether a text may stand in a mail header. Each one exists for
 * a string view and for a C string, and expectTable runs the same cases through both. The simple
 * checks on bytes, line breaks and folding come first, then the ones that build on them: the text
 * check joins all three, and a parameter value is a token or a quoted string that also passes the
 * text check.
 */
#include "core/rfc822_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kvo::rfc822 {
namespace {

// No case text may contain a NUL, because the C form would stop there while the view form reads
// on.
struct CheckCase {
  std::string text;
  bool expected;
};

using CheckView = bool (*)(std::string_view);
using CheckC = bool (*)(const char*);

// Both forms of a check must agree on every non-null text.
void expectTable(CheckC checkC, CheckView checkView, std::initializer_list<CheckCase> cases,
                 const char* label) {
  // Passing the same function name twice works because each parameter type selects its own
  // overload.
  for (const auto& c : cases) {
    EXPECT_EQ(checkView(c.text), c.expected) << label << " view: \"" << c.text << '"';
    EXPECT_EQ(checkC(c.text.c_str()), c.expected) << label << " C: \"" << c.text << '"';
  }
}

// Null passes the checks that look for something forbidden, as there is nothing to find. It fails
// those that demand a certain form, which a missing text cannot have.
TEST(Rfc822Checks, NullText) {
  EXPECT_TRUE(isSevenBit(nullptr));
  EXPECT_TRUE(hasProperLineBreaks(nullptr));
  EXPECT_TRUE(hasFoldedLinesOnly(nullptr));
  EXPECT_TRUE(passesTextCheck(nullptr));
  EXPECT_FALSE(isMimeToken(nullptr));
  EXPECT_FALSE(isFieldName(nullptr));
  EXPECT_FALSE(isQuotedString(nullptr));
  EXPECT_FALSE(isParameterValue(nullptr));
}

// Spaces, control bytes and bytes from 0x80 up are not specials, although a token may not contain
// them either; isMimeToken has to refuse them separately.
TEST(Rfc822Checks, TokenSpecialsAreExactlyTheFifteen) {
  const std::string_view specials = "()<>@,;:\\\"/[]?=";
  for (int c = 0; c < 256; ++c) {
    const bool expected = specials.find(static_cast<char>(c)) != std::string_view::npos && c != 0;
    EXPECT_EQ(isTokenSpecial(static_cast<unsigned char>(c)), expected) << c;
  }
}

// Only the top bit matters here: the control bytes 7F and 01 pass.
TEST(Rfc822Checks, SevenBit) {
  expectTable(isSevenBit, isSevenBit,
              {{"", true}, {"plain text", true}, {"\x7f\x01", true}, {"a\x80", false}, {"\xC8", false}},
              "seven-bit");
}

// A CR must be followed at once by LF, and an LF must come right after a CR. In "a\r\r\n" the
// first CR breaks the rule although a proper pair follows.
TEST(Rfc822Checks, ProperLineBreaks) {
  expectTable(hasProperLineBreaks, hasProperLineBreaks,
              {{"", true},
               {"a\r\nb", true},
               {"\r\n", true},
               {"a\r\n b\r\n\tc", true},
               {"a\nb", false},
               {"a\rb", false},
               {"a\r", false},
               {"\n", false},
               {"\n\r", false},
               {"a\r\r\n", false},
               {"a\r\n\n", false}},
              "line breaks");
}

// Each CR LF needs a space or tab right after it, so a break at the very end fails, even after an
// earlier one that was folded correctly.
TEST(Rfc822Checks, FoldedLinesOnly) {
  expectTable(hasFoldedLinesOnly, hasFoldedLinesOnly,
              {{"", true},
               {"x", true},
               {"a\r\n b", true},
               {"a\r\n\tb", true},
               {"a\r\n b\r\n\tc", true},
               {"a\r\nb", false},
               {"a\r\n", false},
               {"\r\n", false},
               {"a\r\n \r\n", false},
               // Bare CR or LF is the line-break check's business, not this one's.
               {"a\nb", true},
               {"a\rb", true}},
              "folded");
}

// One failing part is enough: the last break of "ends with a break" is a proper CR LF and yet
// fails for want of folding.
TEST(Rfc822Checks, TextCheck) {
  expectTable(passesTextCheck, passesTextCheck,
              {{"", true},
               {"A subject", true},
               {"A long\r\n subject", true},
               {"A long\r\n\tsubject", true},
               {"ends with a break\r\n", false},
               {"unfolded\r\nline", false},
               {"bare\nLF", false},
               {"bare\rCR", false},
               {"byte \xC8", false}},
              "text check");
}

// The slash is a special, so a full media type such as text/plain is not one token.
TEST(Rfc822Checks, MimeToken) {
  expectTable(isMimeToken, isMimeToken, {{"us-ascii", true},   {"!#$%&'*+-.^_`{|}~09AZaz", true},
                                         {"", false},          {"two words", false},
                                         {"tab\there", false}, {"del\x7f", false},
                                         {"high\x80", false},  {"a(b", false},
                                         {"a)b", false},       {"<a", false},
                                         {"a>", false},        {"a@b", false},
                                         {"a,b", false},       {"a;b", false},
                                         {"a:b", false},       {"a\\b", false},
                                         {"\"a\"", false},     {"text/plain", false},
                                         {"[a]", false},       {"a?", false},
                                         {"a=b", false}},
              "token");
}

// A field name is wider than a token: brackets, "@" and the like are allowed, and what fails is
// the colon, spaces, control bytes, bytes from 0x80 up and the empty text.
TEST(Rfc822Checks, FieldName) {
  expectTable(isFieldName, isFieldName,
              {{"X-Mailer", true},
               {"a(b)@<c>", true},
               {"~", true},
               {"", false},
               {"X:Y", false},
               {"Subject:", false},
               {"X Y", false},
               {"\t", false},
               {"X\x80", false}},
              "field name");
}

// There must be exactly one quoted string, with nothing but white space and closed comments around
// it. Comments nest, so "(a (b)" is still open at its end, and a backslash takes the meaning from
// the next quote or parenthesis.
TEST(Rfc822Checks, QuotedString) {
  expectTable(isQuotedString, isQuotedString,
              {{"\"a b\"", true},
               {"\"\"", true},
               {" \t\"a\"\r\n ", true},
               {"\"a\" (comment)", true},
               {"(first) \"a\" (second)", true},
               {"(a (nested) b) \"x\"", true},
               {"(a \\) still inside) \"x\"", true},
               // A quote inside a comment means nothing.
               {"\"a\" (x \"y)", true},
               // Quotes protect parentheses.
               {"\"a(b\"", true},
               {"\"a)\" ", true},
               {"\"a\\\"b\"", true},
               {"", false},
               {"   ", false},
               {"plain", false},
               {"\"a\" \"b\"", false},
               {"x\"a\"", false},
               {"\"a\" x", false},
               {"\"unclosed", false},
               {"\"a\\\"", false},
               {"\\\"a\"", false},
               {"\"a\" (unclosed", false},
               {"\"x\" (a (b)", false},
               {") \"a\"", false},
               {"\"a\" )", false}},
              "quoted string");
}

// A quoted string does not pass on its form alone. A break inside it needs folding, and
// "\"a\"\r\n" fails because its final break is followed by nothing, while the quoted-string table
// above accepts a trailing break with a space after it.
TEST(Rfc822Checks, ParameterValue) {
  expectTable(isParameterValue, isParameterValue,
              {{"us-ascii", true},
               {"\"a b\"", true},
               {"\"a\" (comment)", true},
               {"\"a\r\n b\"", true},
               {"\"text/plain\"", true},
               {"", false},
               {"a b", false},
               {"text/plain", false},
               {"\"a\" \"b\"", false},
               {"(unclosed", false},
               {"\"a\" (unclosed", false},
               {"\"a\xC8\"", false},
               {"\"a\r\nb\"", false},
               {"\"a\"\r\n", false}},
              "parameter value");
}

}  // namespace
}  // namespace kvo::rfc822
