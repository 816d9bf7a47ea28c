/*
 * Checks how the content type and disposition fields split their text into a leading type and a
 * list of parameters. A field is built from its text, parse reports success and fills the members,
 * and parameter lookup or file name cleaning works on what parse left behind. Tables of text and
 * expected parts drive the broad cases, and readFieldParameter is also tried on single pieces
 * without a field around them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "parse/content_type_field.h"
#include "parse/disposition_field.h"
#include "parse_test_text.h"

namespace kvo {
namespace {

using Parameters = test::NameValues;
using Maybe = std::optional<std::string>;

Parameters parametersOf(const ParameterisedField& field) { return test::nameValuesOf(field.parameters); }

// Type and subtype are optional because a failed parse can stop before either: "text/" gives a
// type but no subtype, "text" gives neither.
struct ContentTypeCase {
  const char* value;
  bool parsed;
  Maybe type;
  Maybe subtype;
  Parameters parameters;
};

// In the long "a/b" row the quoted part of x=abc"def" wins over the text before it, y= gives an
// empty value, and =abc and abc are dropped for want of a name or an equals sign, while z=1 after
// them is still read. A quote left open runs to the end of the text, semicolon included.
TEST(ContentTypeField, ReadsTypeSubtypeAndParameters) {
  const ContentTypeCase cases[] = {
      {"text/plain", true, "text", "plain", {}},
      {"text / plain ; charset = \"us-ascii\"", true, "text", "plain", {{"charset", "us-ascii"}}},
      {"TEXT/HTML; CHARSET=UTF-8", true, "TEXT", "HTML", {{"CHARSET", "UTF-8"}}},
      {"multipart/mixed; boundary=\"a;b\"", true, "multipart", "mixed", {{"boundary", "a;b"}}},
      {"text/plain (a comment) ; charset=us-ascii", true, "text", "plain", {{"charset", "us-ascii"}}},
      {"multipart/mixed;\r\n\tboundary=xyz", true, "multipart", "mixed", {{"boundary", "xyz"}}},
      {"a/b; x=abc\"def\"; y=; =abc; abc; z=1", true, "a", "b", {{"x", "def"}, {"y", ""}, {"z", "1"}}},
      {"a/b; q=\"a\\\"b\"", true, "a", "b", {{"q", "a\"b"}}},
      {"a/b; q=\"un;terminated", true, "a", "b", {{"q", "un;terminated"}}},
      {"a/b; n=1; N=2", true, "a", "b", {{"n", "1"}, {"N", "2"}}},
      {"a/b;", true, "a", "b", {}},
      {"a/b; x = spaced out ", true, "a", "b", {{"x", "spaced out"}}},
      {"\"x/y\"/z", true, "\"x/y\"", "z", {}},
      // Failures keep what was read before them and no parameters.
      {"text", false, std::nullopt, std::nullopt, {}},
      {"/plain", false, std::nullopt, std::nullopt, {}},
      {"text/", false, "text", std::nullopt, {}},
      {"text/ ;x=1", false, "text", std::nullopt, {}},
      {"", false, std::nullopt, std::nullopt, {}},
      {" (only a comment) ", false, std::nullopt, std::nullopt, {}},
  };
  for (const ContentTypeCase& c : cases) {
    ContentTypeField field{std::string_view(c.value)};
    EXPECT_EQ(field.parse(), c.parsed) << c.value;
    EXPECT_EQ(field.type, c.type) << c.value;
    EXPECT_EQ(field.subtype, c.subtype) << c.value;
    EXPECT_EQ(parametersOf(field), c.parameters) << c.value;
  }
}

TEST(ContentTypeField, AbsentValueFails) {
  ContentTypeField field{std::nullopt};
  EXPECT_FALSE(field.parse());
  EXPECT_FALSE(field.type.has_value());
}

TEST(ContentTypeField, ParameterLookupIgnoresCaseAndTakesTheFirst) {
  ContentTypeField field{std::string_view("text/plain; Charset=first; CHARSET=second; format=flowed")};
  ASSERT_TRUE(field.parse());
  EXPECT_EQ(field.parameterValue("charset"), "first");
  EXPECT_EQ(field.parameterValue("FORMAT"), "flowed");
  EXPECT_EQ(field.parameterValue("delsp"), std::nullopt);
  EXPECT_EQ(field.parameterValue(std::nullopt), std::nullopt);
}

struct DispositionCase {
  const char* value;
  bool parsed;
  Maybe type;
  Parameters parameters;
};

// Unfolding takes out the line break and leaves the blank after it, so the folded name reads "long
// name.txt". A missing type fails the parse, and the filename behind it is not kept.
TEST(DispositionField, ReadsTypeAndParameters) {
  const DispositionCase cases[] = {
      {"attachment; filename=r.pdf", true, "attachment", {{"filename", "r.pdf"}}},
      {"inline", true, "inline", {}},
      {"Attachment ; FileName=\"a b.txt\"; size=10",
       true,
       "Attachment",
       {{"FileName", "a b.txt"}, {"size", "10"}}},
      {"attachment;\r\n filename=\"long\r\n name.txt\"", true, "attachment", {{"filename", "long name.txt"}}},
      {";filename=x", false, std::nullopt, {}},
      {"", false, std::nullopt, {}},
  };
  for (const DispositionCase& c : cases) {
    DispositionField field{std::string_view(c.value)};
    EXPECT_EQ(field.parse(), c.parsed) << c.value;
    EXPECT_EQ(field.type, c.type) << c.value;
    EXPECT_EQ(parametersOf(field), c.parameters) << c.value;
  }
}

TEST(DispositionField, CleanFileNameReplacesPathAndReservedCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {"attachment; filename=\"a/b:c\"", "a_b_c"},
      {"attachment; filename=\"x*y?z<w>v|u\"", "x_y_z_w_v_u"},
      // A single backslash is an escape and goes before the cleaning; a
      // doubled one leaves a backslash, which the cleaning replaces.
      {"attachment; filename=\"a\\b\"", "ab"},
      {"attachment; filename=\"a\\\\b\"", "a_b"},
      {"attachment; filename=\"q\\\"q\"", "q_q"},
      {"attachment; filename=plain.txt", "plain.txt"},
  };
  for (const auto& [value, cleaned] : cases) {
    // Braces matter: with parentheses the compiler would read this as a function declaration with
    // a parameter named value.
    DispositionField field{std::string_view(value)};
    ASSERT_TRUE(field.parse()) << value;
    // parse has already resolved the escapes, so an escaped quote arrives here as a bare one and
    // becomes an underscore like the other reserved characters.
    field.cleanFileName();
    EXPECT_EQ(field.parameterValue("filename"), cleaned) << value;
  }
}

TEST(DispositionField, CleanFileNameTouchesOnlyTheFirstFilename) {
  DispositionField field{std::string_view("attachment; name=\"a/b\"; FILENAME=\"c/d\"; filename=\"e/f\"")};
  ASSERT_TRUE(field.parse());
  field.cleanFileName();
  // Lookup also takes the first match ignoring case, so the entry that was cleaned is the one a
  // caller asking for filename gets.
  EXPECT_EQ(parametersOf(field), (Parameters{{"name", "a/b"}, {"FILENAME", "c_d"}, {"filename", "e/f"}}));

  DispositionField none{std::string_view("attachment; name=\"a/b\"")};
  ASSERT_TRUE(none.parse());
  none.cleanFileName();
  EXPECT_EQ(none.parameterValue("name"), "a/b");
}

// The first equals sign outside quotes divides name from value, so "a=b"=c splits before c.
// Nothing or blanks in front of it refuses the piece, whereas x= is accepted with an empty value.
TEST(FieldParameter, SinglePieces) {
  const std::pair<const char*, Maybe> cases[] = {
      {"x=1", "1"},          {"x=", ""},       {"=x", std::nullopt}, {"x", std::nullopt},
      {" =1", std::nullopt}, {"a=\"=\"", "="}, {"\"a=b\"=c", "c"},   {"k= \"v\" trailing", "v"},
      {"k=a\\b", "ab"},
  };
  for (const auto& [piece, value] : cases) {
    const auto parameter = readFieldParameter(piece);
    if (!value) {
      EXPECT_FALSE(parameter.has_value()) << piece;
    } else {
      ASSERT_TRUE(parameter.has_value()) << piece;
      EXPECT_EQ(parameter->value, *value) << piece;
    }
  }
  // Quotes stay on the name, though they are removed from a value.
  EXPECT_EQ(readFieldParameter("\"a=b\"=c")->name, "\"a=b\"");
}

}  // namespace
}  // namespace kvo
