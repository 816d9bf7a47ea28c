#include "platform/local_clock.h"

#include <windows.h>

#include <cstdlib>

#include "platform/posix_time_zone.h"

namespace kvo::platform {

namespace {

// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDifference = 116444736000000000;

// A POSIX rule in TZ decides, as the C library does on POSIX systems; the C
// run-time here knows only its own older form of TZ.
bool readFromPosixRule(const PosixTimeZone& zone, LocalClockReading& reading) {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const int64_t ticks =
      (static_cast<int64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime) - kEpochDifference;
  const int64_t utcSeconds = ticks / 10000000;
  const ZoneAtInstant at = zoneAt(zone, utcSeconds);
  const CivilTime local = civilTimeOf(utcSeconds - at.offsetSeconds);
  reading.year = local.year;
  reading.month = local.month;
  reading.day = local.day;
  reading.dayOfWeek = local.dayOfWeek;
  reading.hour = local.hour;
  reading.minute = local.minute;
  reading.second = local.second;
  reading.millisecond = static_cast<int32_t>(ticks / 10000 % 1000);
  // Whole minutes, as the written zone has them.
  reading.zoneBiasMinutes = at.offsetSeconds / 60;
  reading.zoneKnown = true;
  return true;
}

}  // namespace

bool readLocalClock(LocalClockReading& reading) {
  const char* rule = std::getenv("TZ");
  if (rule != nullptr && *rule != '\0') {
    if (const auto zone = parsePosixTimeZone(rule)) return readFromPosixRule(*zone, reading);
  }
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  TIME_ZONE_INFORMATION zone{};
  const DWORD which = ::GetTimeZoneInformation(&zone);
  reading.year = local.wYear;
  reading.month = local.wMonth;
  reading.day = local.wDay;
  reading.dayOfWeek = local.wDayOfWeek;
  reading.hour = local.wHour;
  reading.minute = local.wMinute;
  reading.second = local.wSecond > 59 ? 59 : local.wSecond;
  reading.millisecond = local.wMilliseconds;
  // The system's bias already has UTC = local + bias; the part of the season
  // in effect is added to it.
  int32_t bias = static_cast<int32_t>(zone.Bias);
  if (which == TIME_ZONE_ID_DAYLIGHT) bias += static_cast<int32_t>(zone.DaylightBias);
  if (which == TIME_ZONE_ID_STANDARD) bias += static_cast<int32_t>(zone.StandardBias);
  reading.zoneBiasMinutes = which == TIME_ZONE_ID_INVALID ? 0 : bias;
  reading.zoneKnown = which != TIME_ZONE_ID_INVALID;
  return true;
}

// Milliseconds of the performance counter, the clock the C++ library's
// steady clock reads too (GetTickCount advances in coarse steps).
uint32_t tickCount() {
  LARGE_INTEGER counter{}, frequency{};
  ::QueryPerformanceCounter(&counter);
  ::QueryPerformanceFrequency(&frequency);
  const auto ticks = static_cast<uint64_t>(counter.QuadPart);
  const auto perSecond = static_cast<uint64_t>(frequency.QuadPart);
  if (perSecond == 0) return static_cast<uint32_t>(::GetTickCount64());
  return static_cast<uint32_t>(ticks / perSecond * 1000u + ticks % perSecond * 1000u / perSecond);
}

}  // namespace kvo::platform
