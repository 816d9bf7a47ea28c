/*
 * Checks how a multipart boundary is built from a tick count and how clashes with message content
 * are avoided. Content goes piece by piece into one BoundaryClashes through scan, which gathers
 * what later questions need. After that, occurs tells whether a candidate stands in the scanned
 * pieces, and unusedFrom turns a candidate into a boundary that does not.
 */
#include "compose/boundary.h"

#include <gtest/gtest.h>

#include <string>

namespace kvo {
namespace {

TEST(Boundary, PrefixAndTheTicksTwice) {
  // The decimal digits follow the prefix twice with no padding, so 0 gives just 00.
  EXPECT_EQ(makeBoundary(978), "_____BodyPart_=_978978");
  EXPECT_EQ(makeBoundary(0), "_____BodyPart_=_00");
  EXPECT_EQ(makeBoundary(4294967295u), "_____BodyPart_=_42949672954294967295");
}

TEST(Boundary, ClashesAreFoundWhereverThePrefixStands) {
  struct Case {
    const char* label;
    std::string content;
    bool occurs;
  };
  const std::string b = "_____BodyPart_=_978978";
  const Case cases[] = {
      {"absent", "plain text", false},
      {"same boundary", "--" + b + "\r\n", true},
      {"inside a longer one", "--" + b + "1--", true},
      {"shorter one", "--_____BodyPart_=_97897\r\n", false},
      {"other digits", "--_____BodyPart_=_978979", false},
      {"at the very end", "x" + b, true},
      {"after an overlapping prefix", "_____BodyPart_=_____BodyPart_=_978978", true},
      {"prefix without digits", "_____BodyPart_=_", false},
      // A reader matches delimiters whatever their letter case.
      {"small letters", "--_____bodypart_=_978978\r\n", true},
      {"capitals in a longer one", "--_____BODYPART_=_9789785", true},
      {"equals signs before it", "a=b==\r\n--_____BodyPART_=_978978", true},
      {"cut short at the end", "=_____BodyPart_=", false},
  };
  for (const Case& c : cases) {
    BoundaryClashes clashes;
    clashes.scan(c.content);
    EXPECT_EQ(clashes.occurs(b), c.occurs) << c.label;
    // A candidate that clashes with nothing must come back unchanged; a clashing one must not.
    EXPECT_EQ(clashes.unusedFrom(b) == b, !c.occurs) << c.label;
  }
}

TEST(Boundary, UnusedBoundaryAvoidsEveryScannedPiece) {
  const std::string b = "_____BodyPart_=_978978";
  BoundaryClashes clashes;
  const std::string first = "--" + b + "\r\n--" + b + "1\r\n";
  const std::string second = "x " + b + "2 y " + b + "31";
  clashes.scan(first);
  clashes.scan(second);
  const std::string unused = clashes.unusedFrom(b);
  // The bare boundary and its forms with 1 and 2 are taken, and 31 contains the form with 3, so 4
  // is the first free digit.
  EXPECT_EQ(unused, b + "4");
  EXPECT_EQ((first + second).find(unused), std::string::npos);
  EXPECT_FALSE(clashes.occurs(unused));
  EXPECT_TRUE(clashes.occurs(b + "3"));
}

}  // namespace
}  // namespace kvo
