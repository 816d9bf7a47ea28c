#include "platform/local_clock.h"

#include <time.h>

namespace kvo::platform {

bool readLocalClock(LocalClockReading& reading) {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  // The reentrant conversion need not look at TZ again by itself; without
  // this a zone change made by the host would never be seen.
  ::tzset();
  const time_t seconds = now.tv_sec;
  tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) return false;
  reading.year = local.tm_year + 1900;
  reading.month = local.tm_mon + 1;
  reading.day = local.tm_mday;
  reading.dayOfWeek = local.tm_wday;
  reading.hour = local.tm_hour;
  reading.minute = local.tm_min;
  // A leap second (60) would not fit the 0 to 59 of a written date.
  reading.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  reading.millisecond = static_cast<int32_t>(now.tv_nsec / 1000000);
  reading.zoneBiasMinutes = static_cast<int32_t>(-local.tm_gmtoff / 60);
  reading.zoneKnown = local.tm_isdst >= 0;
  return true;
}

uint32_t tickCount() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const auto milliseconds =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(milliseconds);
}

}  // namespace kvo::platform
