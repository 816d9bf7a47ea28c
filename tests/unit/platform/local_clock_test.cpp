#include "platform/local_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "unit/scoped_time_zone.h"

namespace kvo::platform {
namespace {

using std::chrono::milliseconds;

// The instant a reading stands for: its local fields moved back to UTC by its bias.
milliseconds utcOf(const LocalClockReading& r) {
  using namespace std::chrono;
  const sys_days date =
      year{r.year} / month{static_cast<unsigned>(r.month)} / day{static_cast<unsigned>(r.day)};
  return duration_cast<milliseconds>(date.time_since_epoch()) + hours{r.hour} + minutes{r.minute} +
         seconds{r.second} + milliseconds{r.millisecond} + minutes{r.zoneBiasMinutes};
}

milliseconds systemNow() {
  return std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch());
}

TEST(LocalClock, ReadingFollowsTheZoneOfTz) {
  struct Case {
    const char* tz;
    int32_t bias;  // UTC = local + bias
  } cases[] = {
      {"UTC0", 0},        {"XYZ-5:30", -330},  // east of UTC
      {"ABC+3", 180},                          // west of UTC
      {"NPT-5:45", -345}, {"CHA-12:45", -765},
  };
  for (const auto& c : cases) {
    testing::ScopedTimeZone zone(c.tz);
    const milliseconds before = systemNow();
    LocalClockReading reading;
    ASSERT_TRUE(readLocalClock(reading)) << c.tz;
    const milliseconds after = systemNow();
    EXPECT_EQ(reading.zoneBiasMinutes, c.bias) << c.tz;
    EXPECT_TRUE(reading.zoneKnown) << c.tz;
    EXPECT_GE(reading.millisecond, 0);
    EXPECT_LE(reading.millisecond, 999);
    // Every field together names the instant the system clock shows around the call.
    const milliseconds at = utcOf(reading);
    EXPECT_GE(at, before) << c.tz;
    EXPECT_LE(at, after) << c.tz;
    const std::chrono::weekday weekday{std::chrono::sys_days{
        std::chrono::year{reading.year} / std::chrono::month{static_cast<unsigned>(reading.month)} /
        std::chrono::day{static_cast<unsigned>(reading.day)}}};
    EXPECT_EQ(reading.dayOfWeek, static_cast<int32_t>(weekday.c_encoding())) << c.tz;
  }
}

TEST(LocalClock, DaylightSavingIsInsideTheBias) {
  // A zone whose summer time lasts all year but one day: whichever part is in
  // effect now, the bias is the total of standard offset and daylight shift.
  testing::ScopedTimeZone zone("STD+2DST+1,J1/0,J365/24");
  LocalClockReading reading;
  ASSERT_TRUE(readLocalClock(reading));
  const bool summer =
      !(reading.month == 1 && reading.day == 1) && !(reading.month == 12 && reading.day == 31);
  if (summer) {
    EXPECT_EQ(reading.zoneBiasMinutes, 60);
  } else {
    EXPECT_TRUE(reading.zoneBiasMinutes == 60 || reading.zoneBiasMinutes == 120) << reading.zoneBiasMinutes;
  }
}

TEST(TickCount, MillisecondsOfTheMonotonicClock) {
  const auto steadyNow = [] {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  };
  const uint32_t before = steadyNow();
  const uint32_t tick = tickCount();
  const uint32_t after = steadyNow();
  // Unsigned differences stay right across a wrap of the 32-bit counter.
  EXPECT_LE(static_cast<uint32_t>(tick - before), static_cast<uint32_t>(after - before));

  const uint32_t start = tickCount();
  std::this_thread::sleep_for(milliseconds(25));
  const uint32_t elapsed = tickCount() - start;
  EXPECT_GE(elapsed, 25u);
  EXPECT_LT(elapsed, 5000u);
  uint32_t previous = tickCount();
  for (int i = 0; i < 1000; ++i) {
    const uint32_t now = tickCount();
    EXPECT_LT(static_cast<uint32_t>(now - previous), 1000u);  // never steps back
    previous = now;
  }
}

}  // namespace
}  // namespace kvo::platform
