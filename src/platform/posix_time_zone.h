#pragma once
// A reader of POSIX TZ rules ("STD+2DST+1,J1/0,J365/24", "CET-1CEST,M3.5.0,M10.5.0/3"),
// for systems whose C library does not understand them (Windows): a TZ set by
// the host is then honoured as it is on POSIX systems.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kvo::platform {

struct PosixTimeZone {
  // When daylight saving starts or ends: a day rule and the local time of day.
  struct Transition {
    enum class Kind { Julian, ZeroBasedDay, MonthWeekDay } kind = Kind::MonthWeekDay;
    int32_t day = 0;         // Julian 1-365 (no Feb 29); zero-based 0-365; weekday 0-6 (Sunday 0)
    int32_t month = 0;       // MonthWeekDay: 1-12
    int32_t week = 0;        // MonthWeekDay: 1-5, 5 meaning the last
    int32_t seconds = 7200;  // local time of the change, default 02:00
  };
  // Seconds to add to local time to get UTC (POSIX sign: west of UTC positive).
  int32_t standardOffset = 0;
  bool hasDaylight = false;
  int32_t daylightOffset = 0;
  Transition start;  // in local standard time
  Transition end;    // in local daylight time
};

// The zone that text describes; absent when it is not a POSIX rule (for
// example a zone name such as "Europe/Berlin").
std::optional<PosixTimeZone> parsePosixTimeZone(std::string_view text);

struct ZoneAtInstant {
  int32_t offsetSeconds = 0;  // to add to local time for UTC
  bool daylight = false;
};

// The zone's offset at a moment given in seconds since 1970 UTC.
ZoneAtInstant zoneAt(const PosixTimeZone& zone, int64_t utcSeconds);

// Calendar fields of a count of seconds since 1970 (no zone applied).
struct CivilTime {
  int32_t year, month, day, dayOfWeek, hour, minute, second;
};
CivilTime civilTimeOf(int64_t seconds);

}  // namespace kvo::platform
