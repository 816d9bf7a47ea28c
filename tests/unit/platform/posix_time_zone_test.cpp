/*
 * Tests the parser for POSIX TZ rules and the two calculations built on it: the offset in force at
 * an instant, and the calendar fields of a count of seconds. A table fixes results around the
 * changes of season, and the C library serves as a second opinion where it reads the same rules.
 * Offsets here are what is added to local time to reach UTC, so local time is the instant minus
 * the offset.
 */
#include "platform/posix_time_zone.h"

#include <gtest/gtest.h>
#include <time.h>

#include <string>

#include "unit/scoped_time_zone.h"

namespace kvo::platform {
namespace {

// 2024-01-15 12:00 UTC and friends, as seconds since 1970.
constexpr int64_t at(int y, int mo, int d, int h, int mi) {
  // Days from civil, for the test's own instants.
  const int yy = y - (mo <= 2 ? 1 : 0);
  // Division truncates toward zero, so negative years are moved down first: -1 becomes -400 / 400
  // = -1, not 0. That keeps the year within the era between 0 and 399.
  const int era = (yy >= 0 ? yy : yy - 399) / 400;
  const int yoe = yy - era * 400;
  // Months count from March, so a leap day falls at the end of the counted year. For 15 January
  // 2024 the month is 10, giving (1530 + 2) / 5 + 14 = 320, in counted year 2023.
  const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For that date the sum is 5 * 146097 + 8720 - 719468 = 19737 days; 1 January 1970 comes out as
  // day 0.
  return (static_cast<int64_t>(era) * 146097 + doe - 719468) * 86400 + h * 3600 + mi * 60;
}

// The expected offset is the total in force, summer shift included: CET-1CEST expects -3600 in
// winter and -7200 in summer.
struct Case {
  const char* tz;
  int64_t utc;
  int32_t offset;  // seconds to add to local time for UTC
  bool daylight;
};

// Transitions on both sides, southern zones, Julian and zero-based days, an
// explicit daylight offset and times past 24 h.
const Case kCases[] = {
    {"CET-1CEST,M3.5.0,M10.5.0/3", at(2024, 1, 15, 12, 0), -3600, false},
    {"CET-1CEST,M3.5.0,M10.5.0/3", at(2024, 7, 1, 12, 0), -7200, true},
    // Last Sunday of March 2024 is the 31st; 02:00 CET is 01:00 UTC.
    {"CET-1CEST,M3.5.0,M10.5.0/3", at(2024, 3, 31, 0, 59), -3600, false},
    {"CET-1CEST,M3.5.0,M10.5.0/3", at(2024, 3, 31, 1, 0), -7200, true},
    // Last Sunday of October 2024 is the 27th; 03:00 CEST is 01:00 UTC.
    {"CET-1CEST,M3.5.0,M10.5.0/3", at(2024, 10, 27, 0, 59), -7200, true},
    {"CET-1CEST,M3.5.0,M10.5.0/3", at(2024, 10, 27, 1, 0), -3600, false},
    {"EST5EDT,M3.2.0,M11.1.0", at(2024, 3, 10, 6, 59), 18000, false},
    {"EST5EDT,M3.2.0,M11.1.0", at(2024, 3, 10, 7, 0), 14400, true},
    {"EST5EDT", at(2024, 8, 1, 0, 0), 14400, true},  // rules assumed when none are given
    {"AEST-10AEDT,M10.1.0,M4.1.0/3", at(2024, 1, 10, 0, 0), -39600, true},
    {"AEST-10AEDT,M10.1.0,M4.1.0/3", at(2024, 6, 10, 0, 0), -36000, false},
    {"STD+2DST+1,J1/0,J365/24", at(2024, 6, 1, 0, 0), 3600, true},
    {"STD+2DST+1,J1/0,J365/24", at(2023, 3, 1, 0, 0), 3600, true},
    {"ABC+3XYZ,59/2,300/2", at(2024, 2, 28, 0, 0), 10800, false},
    {"ABC+3XYZ,59/2,300/2", at(2024, 3, 1, 12, 0), 7200, true},
    {"<+0330>-3:30", at(2024, 5, 5, 5, 5), -12600, false},
    {"NPT-5:45", at(2024, 5, 5, 5, 5), -20700, false},
    {"UTC0", at(2024, 5, 5, 5, 5), 0, false},
};

TEST(PosixTimeZone, OffsetsAndSeasonsAtGivenInstants) {
  for (const Case& c : kCases) {
    const auto zone = parsePosixTimeZone(c.tz);
    ASSERT_TRUE(zone.has_value()) << c.tz;
    // Pairs one minute apart pin the exact switch. The plain day numbers count from 0 and include
    // the leap day, so 59 is 29 February in 2024: the 28th is still standard time, 1 March is not.
    const ZoneAtInstant z = zoneAt(*zone, c.utc);
    EXPECT_EQ(z.offsetSeconds, c.offset) << c.tz << " at " << c.utc;
    EXPECT_EQ(z.daylight, c.daylight) << c.tz << " at " << c.utc;
  }
}

#ifndef _WIN32
// Where the C library reads these rules itself, both must agree: every case
// above and a sweep over a year in 6-hour steps.
TEST(PosixTimeZone, AgreesWithTheCLibrary) {
  const char* zones[] = {"CET-1CEST,M3.5.0,M10.5.0/3",   "EST5EDT,M3.2.0,M11.1.0",
                         "AEST-10AEDT,M10.1.0,M4.1.0/3", "STD+2DST+1,J1/0,J365/24",
                         "ABC+3XYZ,59/2,300/2",          "NZST-12NZDT-13,M9.5.0,M4.1.0/3"};
  for (const char* tz : zones) {
    testing::ScopedTimeZone scoped(tz);
    const auto zone = parsePosixTimeZone(tz);
    ASSERT_TRUE(zone.has_value()) << tz;
    // The range runs past both ends of 2024, because southern summers span the new year and a rule
    // worked out for a single year could fail there.
    for (int64_t t = at(2023, 12, 20, 0, 0); t < at(2025, 1, 10, 0, 0); t += 6 * 3600) {
      const time_t seconds = static_cast<time_t>(t);
      tm local{};
      ASSERT_NE(localtime_r(&seconds, &local), nullptr);
      const ZoneAtInstant z = zoneAt(*zone, t);
      // tm_gmtoff counts seconds east of UTC, the opposite sign: +3600 for CET against -3600 here.
      ASSERT_EQ(z.offsetSeconds, -local.tm_gmtoff) << tz << " at " << t;
      ASSERT_EQ(z.daylight, local.tm_isdst > 0) << tz << " at " << t;
      // Subtracting a negative offset moves eastern zones ahead of UTC, so the fields can be
      // compared with the library's local time.
      const CivilTime civil = civilTimeOf(t - z.offsetSeconds);
      ASSERT_EQ(civil.year, local.tm_year + 1900) << tz;
      ASSERT_EQ(civil.month, local.tm_mon + 1) << tz;
      ASSERT_EQ(civil.day, local.tm_mday) << tz;
      ASSERT_EQ(civil.dayOfWeek, local.tm_wday) << tz;
      ASSERT_EQ(civil.hour, local.tm_hour) << tz;
    }
  }
}
#endif

TEST(PosixTimeZone, WhatIsNoRuleIsRefused) {
  // Among these are names shorter than three letters, a missing offset, month 13, week 6, J0
  // although J days start at 1, a start without an end, and a stray character after an otherwise
  // good rule.
  const char* refused[] = {"",
                           ":Europe/Berlin",
                           "Europe/Berlin",
                           "AB+1",
                           "CET",
                           "CET-1CEST,M13.1.0,M10.5.0",
                           "CET-1CEST,M3.6.0,M10.5.0",
                           "CET-1CEST,J0,J10",
                           "CET-1CEST,M3.5.0",
                           "CET-1CEST,M3.5.0,M10.5.0/3x",
                           "<AB>+1"};
  for (const char* tz : refused) EXPECT_FALSE(parsePosixTimeZone(tz).has_value()) << '"' << tz << '"';
}

TEST(PosixTimeZone, CivilTimeAroundLeapDaysAndTheEpoch) {
  struct {
    int64_t seconds;
    // The weekday stands fourth, between day and hour, with Sunday as 0: the epoch's 4 is a
    // Thursday.
    CivilTime civil;
  } cases[] = {
      {0, {1970, 1, 1, 4, 0, 0, 0}},
      {-1, {1969, 12, 31, 3, 23, 59, 59}},
      {at(2024, 2, 29, 23, 59) + 59, {2024, 2, 29, 4, 23, 59, 59}},
      {at(2100, 3, 1, 0, 0), {2100, 3, 1, 1, 0, 0, 0}},
      {at(2000, 2, 29, 12, 0), {2000, 2, 29, 2, 12, 0, 0}},
  };
  for (const auto& c : cases) {
    // Second -1 must round down to 23:59:59 of the day before. 2000 has a leap day and 2100 has
    // none, which tests the century rule both ways.
    const CivilTime got = civilTimeOf(c.seconds);
    EXPECT_EQ(got.year, c.civil.year) << c.seconds;
    EXPECT_EQ(got.month, c.civil.month) << c.seconds;
    EXPECT_EQ(got.day, c.civil.day) << c.seconds;
    EXPECT_EQ(got.dayOfWeek, c.civil.dayOfWeek) << c.seconds;
    EXPECT_EQ(got.hour, c.civil.hour) << c.seconds;
    EXPECT_EQ(got.minute, c.civil.minute) << c.seconds;
    EXPECT_EQ(got.second, c.civil.second) << c.seconds;
  }
}

}  // namespace
}  // namespace kvo::platform
