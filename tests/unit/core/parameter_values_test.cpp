/*
 * Checks how a MIME parameter is found in a list of raw name and value pairs and returned as
 * UTF-8. One table feeds parameterValueUtf8 with split, percent-encoded, charset-labelled and RFC
 * 2047 forms, and most of the file name cases must end in the same text.
 */
#include "core/parameter_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kvo {
namespace {

// An expected nullopt means the parameter is not in the list, which differs from one that is there
// but empty.
struct ParameterCase {
  const char* label;
  std::vector<ParameterText> parameters;
  const char* name;
  std::optional<std::string> expected;
};

// C3 A4 is the UTF-8 form of a single letter. The split case below cuts between these two bytes.
const std::string kMaerz = "Rechnung M\xC3\xA4rz 2024.pdf";

// The cases also fix the order of work. Sections are sorted by number, then their bytes are
// joined, and only then is the charset applied: "%C3" ending section 0 and "%A4" opening section 1
// are each invalid alone but form one character together. Names match without regard to case, yet
// must match whole, so "filenames" does not answer for "filename".
TEST(ParameterValues, ReadsEveryFormMailersWrite) {
  const ParameterCase cases[] = {
      // RFC 2231's own examples.
      {"rfc: continuations",
       {{"URL*0", "ftp://"}, {"URL*1", "cs.utk.edu/pub/moore/bulk-mailer/bulk-mailer.tar"}},
       "url",
       "ftp://cs.utk.edu/pub/moore/bulk-mailer/bulk-mailer.tar"},
      {"rfc: charset and language",
       {{"title*", "us-ascii'en-us'This%20is%20%2A%2A%2Afun%2A%2A%2A"}},
       "title",
       "This is ***fun***"},
      {"rfc: mixed sections",
       {{"title*0*", "us-ascii'en'This%20is%20even%20more%20"},
        {"title*1*", "%2A%2A%2Afun%2A%2A%2A%20"},
        {"title*2", "isn't it!"}},
       "title",
       "This is even more ***fun*** isn't it!"},
      // Real-world forms.
      {"utf-8 without language",
       {{"filename*", "utf-8''Rechnung%20M%C3%A4rz%202024.pdf"}},
       "filename",
       kMaerz},
      {"utf-8 with language",
       {{"filename*", "UTF-8'de'Rechnung%20M%C3%A4rz%202024.pdf"}},
       "FILENAME",
       kMaerz},
      {"sections out of order",
       {{"filename*1*", "%C3%A4rz%202024.pdf"}, {"filename*0*", "utf-8''Rechnung%20M"}},
       "filename",
       kMaerz},
      {"character split across sections",
       {{"filename*0*", "utf-8''Rechnung%20M%C3"}, {"filename*1*", "%A4rz%202024.pdf"}},
       "filename",
       kMaerz},
      {"extended form wins over the plain one",
       {{"filename", "Rechnung Maerz.pdf"}, {"filename*", "utf-8''Rechnung%20M%C3%A4rz%202024.pdf"}},
       "filename",
       kMaerz},
      {"rfc 2047 word in a quoted value",
       {{"filename", "=?UTF-8?B?UmVjaG51bmcgTcOkcnogMjAyNC5wZGY=?="}},
       "filename",
       kMaerz},
      {"latin-1 charset", {{"filename*", "iso-8859-1''caf%E9.txt"}}, "filename", "caf\xC3\xA9.txt"},
      {"unknown charset: bytes read as utf-8 or windows-1252",
       {{"filename*", "x-made-up''caf%E9"}},
       "filename",
       "caf\xC3\xA9"},
      {"no quotes in the extended value", {{"filename*", "plain%20name"}}, "filename", "plain name"},
      {"bad percent escape stays", {{"filename*", "utf-8''100%zz"}}, "filename", "100%zz"},
      {"another parameter with the same prefix", {{"filenames", "x"}, {"filename", "y"}}, "filename", "y"},
      {"absent", {{"name", "x"}}, "filename", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parameterValueUtf8(c.parameters, c.name), c.expected) << c.label;
  }
}

}  // namespace
}  // namespace kvo
