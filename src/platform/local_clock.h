#pragma once
// The wall clock in local time with its zone, and a millisecond tick counter.
#include <cstdint>

namespace kvo::platform {

struct LocalClockReading {
  int32_t year = -1;       // full year, e.g. 2003
  int32_t month = -1;      // 1 to 12
  int32_t day = -1;        // 1 to 31
  int32_t dayOfWeek = -1;  // 0 = Sunday
  int32_t hour = -1;
  int32_t minute = -1;
  int32_t second = -1;  // 0 to 59
  int32_t millisecond = -1;
  // Minutes to add to local time to get UTC (east of UTC is negative); the
  // daylight-saving part is already inside.
  int32_t zoneBiasMinutes = 0;
  // False when the platform cannot tell whether daylight saving is in effect.
  bool zoneKnown = false;
};

// Reads the current local time and zone, following the process's TZ as it is
// now. False (reading untouched) when the clock or the conversion fails.
bool readLocalClock(LocalClockReading& reading);

// Milliseconds of a monotonic clock, wrapping at 2^32.
uint32_t tickCount();

}  // namespace kvo::platform
