/*
 * Checks how a MultipartEntity cuts its body into parts at delimiter lines, which are two hyphens
 * and the boundary from Content-Type. splitIntoParts(true) first splits the raw text into headers
 * and body, while splitIntoParts(false) works on the headers and body already there. Success uses
 * up the body and fills parts; a refusal sets lastError and leaves the body alone. The final test
 * holds the two overloads of findParts, one for plain bytes and one for a SharedText, to the same
 * result.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kvo_email.h"
#include "parse/mime_entity.h"
#include "parse/shared_text.h"
#include "parse_test_text.h"

namespace kvo {
namespace {

using test::crlf;
using Maybe = std::optional<std::string>;

// What the tables compare of a part: header names without their values, and the body. A part with
// no body is not equal to one with an empty body.
struct Part {
  std::vector<std::string> headerNames;
  Maybe body;
  friend bool operator==(const Part&, const Part&) = default;
};

// GoogleTest finds this function through the namespace of Part and uses it to print failures, so
// it has to stay in the same namespace as the type.
void PrintTo(const Part& p, std::ostream* os) {
  *os << "{";
  for (const auto& n : p.headerNames) *os << n << ";";
  *os << " body=" << (p.body ? "\"" + *p.body + "\"" : "<none>") << "}";
}

std::vector<Part> partsOf(const MultipartEntity& entity) {
  std::vector<Part> out;
  for (const MimeEntity& part : entity.parts) {
    Part p;
    for (const HeaderField& field : part.headers) p.headerNames.push_back(field.name);
    p.body = part.bodyText;
    out.push_back(p);
  }
  return out;
}

// Sets headers and body directly and leaves rawText unset, so callers pass false to
// splitIntoParts.
MultipartEntity multipartWith(std::string contentType, std::string body) {
  MultipartEntity entity;
  entity.headers.push_back({"Content-Type", std::move(contentType)});
  entity.bodyText = std::move(body);
  return entity;
}

struct BodyCase {
  const char* label;
  std::string body;
  std::vector<Part> parts;
};

// The boundary is matched without regard to case and only has to begin the rest of the line, so
// "--XXlonger" and "--XX-" both start a part, and only "--XX--" closes. A delimiter counts at the
// start of the body or after CR LF. Nothing after the close is read, so a body that opens with
// "--XX--" has no parts. Without a close, the last part runs to the end of the body.
TEST(MultipartSplit, CutsPartsAtDelimiters) {
  const std::nullopt_t none = std::nullopt;
  const BodyCase cases[] = {
      {"preamble and epilogue are in no part",
       crlf("preamble\n--XX\nA: 1\n\none\n--XX\n\ntwo\n--XX--\nepilogue\n"),
       {{{"A"}, "one"}, {{}, "two"}}},
      {"no preamble", crlf("--XX\n\nfirst\n--XX--"), {{{}, "first"}}},
      {"boundary in another case", crlf("--xx\n\nlow\n--Xx--"), {{{}, "low"}}},
      {"delimiter line with trailing text", crlf("\n--XX  and more text\n\npart\n--XX--"), {{{}, "part"}}},
      {"boundary only has to begin the text", crlf("--XXlonger\n\na\n--XX--"), {{{}, "a"}}},
      {"first delimiter closes", crlf("--XX--\n--XX\n\nlate\n"), {}},
      {"no delimiter", crlf("just text\nand more\n"), {}},
      {"two hyphens that are not the boundary",
       crlf("--XX\n\nline\n--not it\n--XX--"),
       {{{}, crlf("line\n--not it")}}},
      {"delimiter inside a line is text", crlf("--XX\n\nsee --XX here\n--XX--"), {{{}, "see --XX here"}}},
      {"part without empty line is all headers", crlf("--XX\nA: 1\nB: 2\n--XX--"), {{{"A", "B"}, none}}},
      {"empty part", crlf("--XX\n\n--XX\n\nsecond\n--XX--"), {{{}, none}, {{}, "second"}}},
      // The line end before a delimiter belongs to it, so a delimiter line
      // straight after another is text of the part.
      {"delimiter line right after another", crlf("--XX\n--XX\n\nsecond\n--XX--"), {{{}, "second"}}},
      {"missing close delimiter", crlf("--XX\n\nto the end\n"), {{{}, crlf("to the end\n")}}},
      {"delimiter line without line end", "--XX", {}},
      {"delimiter line ends the body", "--XX\r\n", {}},
      {"close needs two hyphens", crlf("--XX\n\na\n--XX-\n\nb\n--XX--"), {{{}, "a"}, {{}, "b"}}},
      {"bare LF inside a part stays", "--XX\r\n\r\nline\nline\n\r\n--XX--", {{{}, "line\nline\n"}}},
      {"bare LF delimiter is text", "--XX\r\n\r\na\n--XX\nb\r\n--XX--", {{{}, "a\n--XX\nb"}}},
      {"three bytes", "--X", {}},
  };
  for (const BodyCase& c : cases) {
    MultipartEntity entity = multipartWith("multipart/mixed; boundary=XX", c.body);
    // True does not mean that parts were found. A body without any delimiter also succeeds with an
    // empty list, and its text is dropped all the same.
    EXPECT_TRUE(entity.splitIntoParts(false)) << c.label;
    EXPECT_EQ(partsOf(entity), c.parts) << c.label;
    EXPECT_FALSE(entity.bodyText.has_value()) << c.label;
    EXPECT_TRUE(entity.bodyWasSplit) << c.label;
  }
}

// A quoted boundary may hold a semicolon, loses its trailing spaces ("spaced  " matches
// "--spaced"), and may stand on a folded line. Parameter name and boundary are both matched
// without regard to case.
TEST(MultipartSplit, BoundaryParameterForms) {
  const std::pair<const char*, const char*> cases[] = {
      {"multipart/mixed; boundary=\"a;b\"", "--a;b"},
      {"multipart/mixed; boundary=\"spaced  \"", "--spaced"},
      {"MULTIPART/Related; BOUNDARY=q", "--Q"},
      {"multipart/mixed;\r\n\tboundary=\"folded\"", "--folded"},
  };
  for (const auto& [type, delimiter] : cases) {
    MultipartEntity entity =
        multipartWith(type, std::string(delimiter) + "\r\n\r\nbody\r\n" + delimiter + "--");
    EXPECT_TRUE(entity.splitIntoParts(false)) << type;
    EXPECT_EQ(partsOf(entity), (std::vector<Part>{{{}, "body"}})) << type;
  }
}

TEST(MultipartSplit, RefusesWhatIsNotAnUnencodedMultipartWithBoundary) {
  struct Case {
    const char* label;
    std::vector<HeaderField> headers;
  };
  // Each row breaks one condition: there must be a multipart Content-Type, it must have a
  // boundary, and the body must not be encoded.
  const Case cases[] = {
      {"no Content-Type", {}},
      {"no boundary", {{"Content-Type", "multipart/mixed"}}},
      {"not multipart", {{"Content-Type", "text/plain; boundary=XX"}}},
      {"base64", {{"Content-Type", "multipart/mixed; boundary=XX"}, {"Content-Transfer-Encoding", "base64"}}},
      {"quoted-printable",
       {{"Content-Type", "multipart/mixed; boundary=XX"}, {"Content-Transfer-Encoding", "quoted-printable"}}},
  };
  const std::string body = crlf("--XX\n\npart\n--XX--");
  for (const Case& c : cases) {
    MultipartEntity entity;
    entity.headers = c.headers;
    entity.bodyText = body;
    EXPECT_FALSE(entity.splitIntoParts(false)) << c.label;
    EXPECT_EQ(entity.lastError, EMAIL_ERR_FAILED) << c.label;
    // The body must survive a refusal, so that the caller can still use it as one undivided
    // entity.
    EXPECT_EQ(entity.bodyText, body) << c.label;
    EXPECT_TRUE(entity.parts.empty()) << c.label;
  }
  // These three encodings leave the bytes as they are, so the delimiters can be read directly.
  // Under base64 or quoted-printable the body would have to be decoded first.
  for (const char* encoding : {"7bit", "8BIT", "binary"}) {
    MultipartEntity entity = multipartWith("multipart/mixed; boundary=XX", body);
    entity.headers.push_back({"Content-Transfer-Encoding", encoding});
    EXPECT_TRUE(entity.splitIntoParts(false)) << encoding;
    EXPECT_EQ(entity.partCount(), 1) << encoding;
  }
}

TEST(MultipartSplit, FromRawTextAndWithoutBody) {
  MultipartEntity entity;
  entity.takeRawText(crlf("Content-Type: multipart/mixed; boundary=B\n\n--B\nX: 1\n\nbody\n--B--\n"));
  // The boundary stands in the raw headers, so they have to be split off before the body can be
  // searched.
  ASSERT_TRUE(entity.splitIntoParts(true));
  ASSERT_EQ(entity.partCount(), 1);
  EXPECT_EQ(entity.partAt(0)->bodyText, "body");
  EXPECT_FALSE(entity.rawText.has_value());

  // A multipart that ends with its headers is not an error: the split succeeds and finds nothing
  // to cut.
  MultipartEntity headersOnly;
  headersOnly.takeRawText(crlf("Content-Type: multipart/mixed; boundary=B\n"));
  EXPECT_TRUE(headersOnly.splitIntoParts(true));
  EXPECT_EQ(headersOnly.partCount(), 0);
}

TEST(MultipartSplit, PartAtChecksTheIndex) {
  MultipartEntity entity =
      multipartWith("multipart/mixed; boundary=XX", crlf("--XX\n\na\n--XX\n\nb\n--XX--"));
  ASSERT_TRUE(entity.splitIntoParts(false));
  ASSERT_EQ(entity.partCount(), 2);
  EXPECT_EQ(entity.partAt(1)->bodyText, "b");
  EXPECT_EQ(entity.lastError, 1);
  for (int32_t index : {-1, 2, INT32_MIN}) {
    // Reset in each round, or the error left by the index before would satisfy the check below.
    entity.lastError = 1;
    EXPECT_EQ(entity.partAt(index), nullptr) << index;
    EXPECT_EQ(entity.lastError, EMAIL_ERR_INVALID_PARAMETER) << index;
  }
}

// The headers remain, so the second call still finds a boundary and succeeds. A count of 1 here
// would mean that parts from the first call were kept.
TEST(MultipartSplit, SplittingAgainStartsWithNoParts) {
  MultipartEntity entity = multipartWith("multipart/mixed; boundary=XX", crlf("--XX\n\na\n--XX--"));
  ASSERT_TRUE(entity.splitIntoParts(false));
  ASSERT_EQ(entity.partCount(), 1);
  // The body is gone after the first split, so the second finds no parts.
  ASSERT_TRUE(entity.splitIntoParts(false));
  EXPECT_EQ(entity.partCount(), 0);
}

// The body is about 2.3 MB (some 46 bytes for each part). There is no time limit in the test: a
// search that started over for each part would show as a very long run. The last part is read to
// check that number and order are right.
TEST(MultipartSplit, ManyPartsSplitInLinearTime) {
  std::string body;
  for (int i = 0; i < 50000; ++i)
    body += "--XX\r\nContent-Type: text/plain\r\n\r\npart " + std::to_string(i) + "\r\n";
  body += "--XX--\r\n";
  MultipartEntity entity = multipartWith("multipart/mixed; boundary=XX", body);
  ASSERT_TRUE(entity.splitIntoParts(false));
  ASSERT_EQ(entity.partCount(), 50000);
  EXPECT_EQ(entity.partAt(49999)->bodyText, "part 49999");
}

TEST(MultipartSplit, NearMissDelimitersAreText) {
  // Every line starts with a long prefix of the delimiter but never all of it.
  const std::string boundary(2000, 'b');
  // Each line is CR LF, two hyphens, 1999 of the 2000 boundary letters and an "x", 2004 bytes in
  // all. The mismatch comes at the last letter, which is the most work for a scan that compares
  // from the left. All 2000 lines must end up in the one part, 4,008,000 bytes.
  const std::string nearMiss = "\r\n--" + boundary.substr(0, 1999) + "x";
  std::string body = "--" + boundary + "\r\n\r\n";
  for (int i = 0; i < 2000; ++i) body += nearMiss;
  body += "\r\n--" + boundary + "--";
  MultipartEntity entity = multipartWith("multipart/mixed; boundary=" + boundary, body);
  ASSERT_TRUE(entity.splitIntoParts(false));
  ASSERT_EQ(entity.partCount(), 1);
  EXPECT_EQ(entity.partAt(0)->bodyText->size(), 2000 * nearMiss.size());
}

// Parts found from the delimiter lines of a shared text are those the scan
// of the bytes finds, for every piece of a text: a piece may start or end
// inside a delimiter line, and lines outside it must not count.
TEST(MultipartSplit, SharedTextFindsThePartsTheScanFinds) {
  // Keep these texts short. A text of n bytes has (n+1)(n+2)/2 pieces, empty ones included, and
  // each is searched twice: the fourth text has 41 bytes and so 903 pieces.
  const std::vector<std::string> texts = {
      crlf("--b\nA: 1\n\none\n--B\n\ntwo\n--bx\n\nthree\n--b--\nafter\n--b\n\nlate\n"),
      crlf("pre\n--b\n--b\n\nempty first\n--b  tail\n\nx\n--b--"),
      crlf("--bb\n\nnot ours\n--b\n\nours\n--b\n--b--\n"),
      "--b\r\n\r\nno line end after the close\r\n--b--",
      crlf("\n--b\n\nstarts with a line end\n--b-\n--b"),
  };
  int compared = 0;
  for (const std::string& text : texts) {
    // Made once for each text, so that the pieces are cut from one shared text and not built from
    // bytes of their own.
    const SharedText whole(text);
    for (size_t start = 0; start <= text.size(); ++start) {
      for (size_t end = start; end <= text.size(); ++end) {
        const SharedText piece = whole.sub(start, end - start);
        // The string_view selects the overload that scans the bytes; passing the piece itself on
        // the next line selects the other one.
        const auto scanned = MultipartEntity::findParts(std::string_view(*piece), "--b");
        const auto indexed = MultipartEntity::findParts(piece, "--b");
        // This must be an ASSERT: the loop below reads both lists at the same index and would run
        // past a shorter one.
        ASSERT_EQ(indexed.size(), scanned.size()) << text << " [" << start << ", " << end << ")";
        for (size_t i = 0; i < scanned.size(); ++i) {
          ASSERT_EQ(indexed[i].start, scanned[i].start)
              << text << " [" << start << ", " << end << ") part " << i;
          ASSERT_EQ(indexed[i].length, scanned[i].length)
              << text << " [" << start << ", " << end << ") part " << i;
        }
        // Only pieces that hold a part are counted, because two empty lists agree without proving
        // anything.
        compared += scanned.empty() ? 0 : 1;
      }
    }
  }
  EXPECT_GT(compared, 1000);  // most pieces hold parts: the comparison is not vacuous
}

}  // namespace
}  // namespace kvo
