/*
 * Reads mail date texts into a MailDateTime and writes them back. Three tables go through
 * runCases, which calls read() and passes successful results to expectValue: texts that read
 * whole, texts with some parts left unset, and texts that fail. The line between the last two is
 * structure: an out-of-range or unknown part is merely unset, while a missing part that is
 * required makes read() return false. The remaining tests cover what happens to an earlier value
 * and the written form.
 */
#include "core/date_field.h"

#include <gtest/gtest.h>

#include <string>

#include "core/date_text.h"

namespace kvo {
namespace {

// Short form for the tables, marking a component that must be unset after reading.
constexpr int32_t U = MailDateTime::kNotSet;

// The tables fill this by position, so a change in the order of the members would silently shift
// the expected values.
struct Expected {
  int32_t year, month, day, dayOfWeek, hour, minute, second;
  // With 0 here the two zone numbers below are ignored and only the absence of a zone is checked.
  char sign;  // 0: no zone
  int32_t zoneHours, zoneMinutes;
};

struct ReadCase {
  const char* label;
  const char* text;
  bool ok;
  Expected value;  // checked only when ok
};

void expectValue(const MailDateTime& v, const Expected& e, const std::string& label) {
  EXPECT_EQ(v.year(), e.year) << label;
  EXPECT_EQ(v.month(), e.month) << label;
  EXPECT_EQ(v.day(), e.day) << label;
  EXPECT_EQ(v.dayOfWeek(), e.dayOfWeek) << label;
  EXPECT_EQ(v.hour(), e.hour) << label;
  EXPECT_EQ(v.minute(), e.minute) << label;
  EXPECT_EQ(v.second(), e.second) << label;
  // These date texts carry no milliseconds, so the component must be unset whatever the case
  // expects elsewhere.
  EXPECT_EQ(v.millisecond(), U) << label;
  if (e.sign == 0) {
    EXPECT_FALSE(v.hasZone()) << label;
  } else {
    // A fatal failure leaves only this helper, which keeps the zone getters from being asked when
    // there is no zone; runCases goes on to the next case.
    ASSERT_TRUE(v.hasZone()) << label;
    EXPECT_EQ(v.zoneSign(), e.sign) << label;
    EXPECT_EQ(v.zoneHours(), e.zoneHours) << label;
    EXPECT_EQ(v.zoneMinutes(), e.zoneMinutes) << label;
  }
}

void runCases(const ReadCase* begin, const ReadCase* end) {
  for (const ReadCase* c = begin; c != end; ++c) {
    // A new field for each case, so no component can carry over from the one before.
    DateField field{std::string(c->text), {}};
    const std::string label = std::string(c->label) + " [" + c->text + "]";
    // A wrong result from read() ends the whole table, since the value would then mean nothing; a
    // wrong component does not.
    ASSERT_EQ(field.read(), c->ok) << label;
    if (c->ok) expectValue(field.value, c->value, label);
  }
}

// Weekdays count from Sunday as 0, and 5 January 2003 was a Sunday.
constexpr Expected kSample{2003, 1, 5, 0, 10, 20, 30, '+', 1, 0};

// The weekday is taken from the text and not worked out from the date, so it is unset when the
// text has none. Any sign character other than "-" counts as plus, and a two-digit year is taken
// literally: "03" is the year 3. The largest year is the top of int32_t.
TEST(DateField, WellFormedAndOddButReadable) {
  const ReadCase cases[] = {
      {"full", "Sun, 5 Jan 2003 10:20:30 +0100", true, kSample},
      {"two-digit day", "Sun, 05 Jan 2003 10:20:30 +0100", true, kSample},
      {"comment after the zone", "Sun, 5 Jan 2003 10:20:30 +0100 (CET)", true, kSample},
      {"comments, folding, tabs", "Sun, (day) 5\r\n\tJan  2003\t10:20:30 (x)  +0100", true, kSample},
      {"long weekday", "Sunday, 5 Jan 2003 10:20:30 +0100", true, kSample},
      {"names in any case", "sUN, 5 jAN 2003 10:20:30 +0100", true, kSample},
      {"no space after the comma", "Sun,5 Jan 2003 10:20:30 +0100", true, kSample},
      {"no weekday, no seconds", "5 Jan 2003 10:20 -0500", true, {2003, 1, 5, U, 10, 20, U, '-', 5, 0}},
      {"west, half hour", "Tue, 31 Dec 2002 23:59:59 -0930", true, {2002, 12, 31, 2, 23, 59, 59, '-', 9, 30}},
      {"minus zero", "Wed, 1 Jan 2003 00:00:00 -0000", true, {2003, 1, 1, 3, 0, 0, 0, '-', 0, 0}},
      {"spaces inside the time", "Sun, 5 Jan 2003 10 : 20 : 30 +0100", true, kSample},
      {"sign other than minus", "Sun, 5 Jan 2003 10:20:30 x0100", true, kSample},
      {"space after the sign",
       "Sun, 5 Jan 2003 10:20:30 - 0100",
       true,
       {2003, 1, 5, 0, 10, 20, 30, '-', 1, 0}},
      {"two-digit year stays", "Sun, 5 Jan 03 10:20:30 +0100", true, {3, 1, 5, 0, 10, 20, 30, '+', 1, 0}},
      {"five-digit year", "5 Jan 12003 10:20 +0100", true, {12003, 1, 5, U, 10, 20, U, '+', 1, 0}},
      {"largest year", "5 Jan 2147483647 10:20 +0100", true, {2147483647, 1, 5, U, 10, 20, U, '+', 1, 0}},
  };
  runCases(std::begin(cases), std::end(cases));
}

// Each part is judged alone, so day 32 costs only the day. The zone stands or falls as one:
// "+0160" and "+010" leave it unset, yet in "+01xy" the letters read as 0 minutes. In "5 January
// 2003 10:20:30" the letters after "Jan" give year 0, the hour 20 comes from the front of "2003",
// and 20 and 30 follow the colons.
TEST(DateField, UnreadablePiecesStayUnset) {
  const ReadCase cases[] = {
      {"named zone", "Mon, 6 Jan 2003 10:20:30 GMT", true, {2003, 1, 6, 1, 10, 20, 30, 0, 0, 0}},
      {"named zone UT", "Mon, 6 Jan 2003 10:20:30 UT", true, {2003, 1, 6, 1, 10, 20, 30, 0, 0, 0}},
      {"short zone", "Mon, 6 Jan 2003 10:20:30 +010", true, {2003, 1, 6, 1, 10, 20, 30, 0, 0, 0}},
      {"bare sign", "Mon, 6 Jan 2003 10:20:30 +", true, {2003, 1, 6, 1, 10, 20, 30, 0, 0, 0}},
      {"zone minutes 60", "Mon, 6 Jan 2003 10:20:30 +0160", true, {2003, 1, 6, 1, 10, 20, 30, 0, 0, 0}},
      {"zone not a number", "Mon, 6 Jan 2003 10:20:30 +01xy", true, {2003, 1, 6, 1, 10, 20, 30, '+', 1, 0}},
      {"unknown weekday", "Xyz, 5 Jan 2003 10:20:30 +0100", true, {2003, 1, 5, U, 10, 20, 30, '+', 1, 0}},
      {"unknown month", "Sun, 5 Foo 2003 10:20:30 +0100", true, {2003, U, 5, 0, 10, 20, 30, '+', 1, 0}},
      {"day 32", "32 Jan 2003 10:20", true, {2003, 1, U, U, 10, 20, U, 0, 0, 0}},
      {"day 0", "00 Jan 2003 10:20", true, {2003, 1, U, U, 10, 20, U, 0, 0, 0}},
      {"negative day", "-1 Jan 2003 10:20", true, {2003, 1, U, U, 10, 20, U, 0, 0, 0}},
      {"hour 24, minute 60, second 60", "5 Jan 2003 24:60:60", true, {2003, 1, 5, U, U, U, U, 0, 0, 0}},
      {"negative year", "5 Jan -2003 10:20", true, {U, 1, 5, U, 10, 20, U, 0, 0, 0}},
      {"year beyond 32 bits", "5 Jan 99999999999999999999 10:20", true, {U, 1, 5, U, 10, 20, U, 0, 0, 0}},
      {"year one past the largest", "5 Jan 2147483648 10:20", true, {U, 1, 5, U, 10, 20, U, 0, 0, 0}},
      {"colon but too little for seconds", "5 Jan 2003 10:20:3", true, {2003, 1, 5, U, 10, 20, U, 0, 0, 0}},
      {"trailing colon", "5 Jan 2003 10:20:", true, {2003, 1, 5, U, 10, 20, U, 0, 0, 0}},
      // Only three letters of a month are read; the rest of a long name is the year.
      {"long month name", "5 January 2003 10:20:30", true, {0, 1, 5, U, 20, 20, 30, 0, 0, 0}},
  };
  runCases(std::begin(cases), std::end(cases));
}

// Day, month, year, hour, colon and a two-character minute must be there. The weekday may be
// missing, but if present it needs its comma, and not before the third letter. The value after a
// failure is not compared, hence the empty braces.
TEST(DateField, MissingStructureFails) {
  const ReadCase cases[] = {
      {"empty", "", false, {}},
      {"spaces only", "   ", false, {}},
      {"comment only", "(no date)", false, {}},
      {"weekday without comma", "Sun 5 Jan 2003 10:20:30 +0100", false, {}},
      {"comma too early", "Su, 5 Jan 2003 10:20:30 +0100", false, {}},
      {"comma last", "Sun,", false, {}},
      {"word", "garbage", false, {}},
      {"punctuation", "!!!", false, {}},
      {"digits only", "12345", false, {}},
      {"day only", "Sun, 5", false, {}},
      {"month cut", "Sun, 5 Ja", false, {}},
      {"year cut", "Sun, 5 Jan 200", false, {}},
      {"no time", "Mon, 6 Jan 2003", false, {}},
      {"hour cut", "Sun, 5 Jan 2003 1", false, {}},
      {"no colon", "Sun, 5 Jan 2003 1020", false, {}},
      {"minute missing", "Sun, 5 Jan 2003 10:", false, {}},
      {"minute cut", "Sun, 5 Jan 2003 10:2", false, {}},
      {"unclosed comment eats the time", "Sun, 5 Jan 2003 (10:20:30 +0100", false, {}},
  };
  runCases(std::begin(cases), std::end(cases));
}

// With no text at all, read() returns before touching the value. This differs from text that is
// present but unreadable, which does clear it, as the next test shows.
TEST(DateField, AbsentTextFailsAndLeavesTheValue) {
  DateField field;
  field.value.setYear(1999);
  EXPECT_FALSE(field.read());
  EXPECT_EQ(field.value.year(), 1999);
}

TEST(DateField, ReadingReplacesAnEarlierValue) {
  DateField field{std::string("Sun, 5 Jan 2003 10:20:30 +0100"), {}};
  ASSERT_TRUE(field.read());
  // Lacks the weekday, seconds and a numeric zone, all of which the first text set, so anything
  // left over would be seen.
  field.text = "6 Feb 2004 11:22 GMT";
  ASSERT_TRUE(field.read());
  expectValue(field.value, {2004, 2, 6, U, 11, 22, U, 0, 0, 0}, "second read");
  // A failed read leaves nothing of the earlier value either.
  field.text = "Mon, 6 Jan 2003";
  EXPECT_FALSE(field.read());
  // The second read had set the minute to 22. Finding it unset shows that the old value is cleared
  // even though parsing stops before the time.
  EXPECT_EQ(field.value.minute(), U);
}

// Unset parts are left out of the written text: no weekday, no seconds, no zone for "GMT". What
// was read is normalised, so "05" becomes "5", comments go, and the year is padded to four digits,
// 3 giving "0003".
TEST(DateField, WrittenBackInTheHeaderForm) {
  struct RoundTrip {
    const char* text;
    const char* written;
  } cases[] = {
      {"Sun, 5 Jan 2003 10:20:30 +0100", "Sun, 5 Jan 2003 10:20:30 +0100"},
      {"sunday, 05 jan 2003 10:20:30 +0100 (CET)", "Sun, 5 Jan 2003 10:20:30 +0100"},
      {"5 Jan 2003 10:20 -0500", "5 Jan 2003 10:20 -0500"},
      {"Mon, 6 Jan 2003 10:20:30 GMT", "Mon, 6 Jan 2003 10:20:30"},
      {"Sun, 5 Jan 03 10:20:30 +0100", "Sun, 5 Jan 0003 10:20:30 +0100"},
  };
  for (const auto& c : cases) {
    DateField field{std::string(c.text), {}};
    ASSERT_TRUE(field.read()) << c.text;
    EXPECT_EQ(dateTimeText(field.value, kDateHeaderForm), c.written) << c.text;
  }
}

}  // namespace
}  // namespace kvo
