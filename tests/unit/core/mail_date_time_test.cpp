/*
 * Checks the range rules of MailDateTime and the two ways it is filled from a clock. Values go in
 * through the setters and are read back, then values out of range are tried to see that the stored
 * ones did not move. A fixed platform reading goes through mailDateTimeFrom and out again as text,
 * so the sign and digits of the zone can be compared exactly. The live clock is read under a
 * forced time zone, where the zone is exact but the other fields can only be checked for being
 * plausible.
 */
#include "core/mail_date_time.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/date_text.h"
#include "platform/local_clock.h"
#include "unit/sample_date_time.h"
#include "unit/scoped_time_zone.h"

namespace kvo {
namespace {

TEST(MailDateTime, StartsUnset) {
  const MailDateTime value;
  // The zone sign is not in this list: it has no unset state to test here, and hasZone() below
  // answers for the zone as a whole.
  for (int32_t field :
       {value.year(), value.month(), value.day(), value.dayOfWeek(), value.hour(), value.minute(),
        value.second(), value.millisecond(), value.zoneHours(), value.zoneMinutes()}) {
    EXPECT_EQ(field, MailDateTime::kNotSet);
  }
  EXPECT_FALSE(value.hasZone());
}

TEST(MailDateTime, SettersKeepTheirRange) {
  struct Field {
    const char* name;
    bool (MailDateTime::*set)(int32_t);
    int32_t (MailDateTime::*get)() const;
    int32_t low;
    int32_t high;
  } fields[] = {
      {"year", &MailDateTime::setYear, &MailDateTime::year, 0, std::numeric_limits<int32_t>::max()},
      {"month", &MailDateTime::setMonth, &MailDateTime::month, 1, 12},
      {"day", &MailDateTime::setDay, &MailDateTime::day, 1, 31},
      {"dayOfWeek", &MailDateTime::setDayOfWeek, &MailDateTime::dayOfWeek, 0, 6},
      {"hour", &MailDateTime::setHour, &MailDateTime::hour, 0, 23},
      {"minute", &MailDateTime::setMinute, &MailDateTime::minute, 0, 59},
      {"second", &MailDateTime::setSecond, &MailDateTime::second, 0, 59},
      {"millisecond", &MailDateTime::setMillisecond, &MailDateTime::millisecond, 0, 999},
  };
  // Each field starts from a fresh value and ends its accepted calls on the high bound, so the
  // refusals that follow must all leave that bound in place.
  for (const auto& f : fields) {
    MailDateTime value;
    EXPECT_TRUE((value.*f.set)(f.low)) << f.name;
    EXPECT_EQ((value.*f.get)(), f.low) << f.name;
    EXPECT_TRUE((value.*f.set)(f.high)) << f.name;
    EXPECT_EQ((value.*f.get)(), f.high) << f.name;
    // Out of range on either side: refused, the stored value stays.
    EXPECT_FALSE((value.*f.set)(f.low - 1)) << f.name;
    // The year runs up to the largest int32_t, and adding 1 to that would overflow a signed
    // integer, which is undefined. Its upper side therefore goes untested.
    if (f.high < std::numeric_limits<int32_t>::max()) {
      EXPECT_FALSE((value.*f.set)(f.high + 1)) << f.name;
    }
    EXPECT_FALSE((value.*f.set)(std::numeric_limits<int32_t>::min())) << f.name;
    EXPECT_EQ((value.*f.get)(), f.high) << f.name;
  }
}

TEST(MailDateTime, ZoneIsSetAsAWhole) {
  MailDateTime value;
  EXPECT_TRUE(value.setZone('-', 5, 30));
  EXPECT_EQ(value.zoneSign(), '-');
  EXPECT_EQ(value.zoneHours(), 5);
  EXPECT_EQ(value.zoneMinutes(), 30);
  // Either number out of range: nothing changes, not even the sign.
  for (const auto& [hours, minutes] : {std::pair{100, 0}, {-1, 0}, {1, 60}, {1, -1}}) {
    EXPECT_FALSE(value.setZone('+', hours, minutes)) << hours << ':' << minutes;
    EXPECT_EQ(value.zoneSign(), '-');
    EXPECT_EQ(value.zoneHours(), 5);
    EXPECT_EQ(value.zoneMinutes(), 30);
  }
  // A sign character other than '-' is not refused but stored as '+'. 99 and 59 are the largest
  // numbers accepted, one below the refused 100 and 60.
  EXPECT_TRUE(value.setZone('x', 99, 59));
  EXPECT_EQ(value.zoneSign(), '+');
  EXPECT_EQ(value.zoneHours(), 99);
  EXPECT_EQ(value.zoneMinutes(), 59);
}

TEST(MailDateTime, ClearKeepsOnlyTheSign) {
  MailDateTime value = testing::sampleDateTime();
  // The sign must be '-' before clearing, since '+' could also come from a reset to a default.
  value.setZone('-', 5, 0);
  value.clear();
  EXPECT_EQ(value.zoneSign(), '-');
  EXPECT_FALSE(value.hasZone());
  for (int32_t field :
       {value.year(), value.month(), value.day(), value.dayOfWeek(), value.hour(), value.minute(),
        value.second(), value.millisecond(), value.zoneHours(), value.zoneMinutes()}) {
    EXPECT_EQ(field, MailDateTime::kNotSet);
  }
}

// The bias is the number of minutes to add to local time to reach UTC, so its sign is the reverse
// of the written one: 570 is 9 * 60 + 30 west and gives -0930. A known bias of 0 is written with
// '-', which keeps it apart from the +0000 of an unknown zone, where the bias is ignored.
TEST(MailDateTime, ZoneFromThePlatformBias) {
  struct Case {
    int32_t bias;
    bool known;
    const char* written;
  } cases[] = {
      {-60, true, "+0100"},   // one hour east
      {300, true, "-0500"},   // five hours west
      {0, true, "-0000"},     // UTC itself
      {-330, true, "+0530"},  // half-hour zones
      {570, true, "-0930"},  {-765, true, "+1245"}, {-840, true, "+1400"},
      {59, true, "-0059"},   {-60, false, "+0000"},  // the platform could not tell
  };
  for (const auto& c : cases) {
    // 5 January 2003 was a Sunday, so day of week 0 agrees with the date in the expected text.
    platform::LocalClockReading reading;
    reading.year = 2003;
    reading.month = 1;
    reading.day = 5;
    reading.dayOfWeek = 0;
    reading.hour = 10;
    reading.minute = 20;
    reading.second = 30;
    reading.millisecond = 250;
    reading.zoneBiasMinutes = c.bias;
    reading.zoneKnown = c.known;
    const MailDateTime value = mailDateTimeFrom(reading);
    EXPECT_EQ(dateTimeText(value, kMessageIdStampForm),
              "Sun, 5 Jan 2003 10:20:30.250 " + std::string(c.written))
        << c.bias;
  }
}

TEST(MailDateTime, CurrentLocalTimeCarriesTheZoneOfTz) {
  struct Case {
    const char* tz;
    const char* zone;
  } cases[] = {{"UTC0", " -0000"}, {"XYZ-5:30", " +0530"}, {"ABC+3", " -0300"}};
  for (const auto& c : cases) {
    // The zone must be in force before the clock is read. POSIX TZ offsets count westward, so
    // XYZ-5:30 lies east of UTC and is written +0530.
    testing::ScopedTimeZone zone(c.tz);
    const MailDateTime now = currentLocalDateTime();
    const OwnedString header = dateTimeText(now, kDateHeaderForm);
    // The text is dereferenced next, so an absent one has to end the test here.
    ASSERT_TRUE(header.has_value()) << c.tz;
    EXPECT_TRUE(header->ends_with(c.zone)) << *header;
    EXPECT_NE(now.dayOfWeek(), MailDateTime::kNotSet);
    EXPECT_NE(now.second(), MailDateTime::kNotSet);
    EXPECT_NE(now.millisecond(), MailDateTime::kNotSet);
    EXPECT_GE(now.year(), 2020);
  }
}

}  // namespace
}  // namespace kvo
