#pragma once
// A date and time of day with its offset from UTC, as a Date header carries
// it. Every field may be unset (-1); the zone sign is always '+' or '-'.
#include <cstdint>

namespace kvo {

namespace platform {
struct LocalClockReading;
}

class MailDateTime {
 public:
  static constexpr int32_t kNotSet = -1;

  int32_t year() const { return year_; }
  int32_t month() const { return month_; }
  int32_t day() const { return day_; }
  int32_t dayOfWeek() const { return dayOfWeek_; }  // 0 = Sunday
  int32_t hour() const { return hour_; }
  int32_t minute() const { return minute_; }
  int32_t second() const { return second_; }
  int32_t millisecond() const { return millisecond_; }
  char zoneSign() const { return zoneSign_; }
  int32_t zoneHours() const { return zoneHours_; }
  int32_t zoneMinutes() const { return zoneMinutes_; }
  bool hasZone() const { return zoneHours_ != kNotSet && zoneMinutes_ != kNotSet; }

  // Each setter stores its value only when it is in range and says whether it
  // did; an out-of-range value leaves the field as it was. A year is any
  // non-negative number, written as it came (a two-digit year stays one).
  bool setYear(int32_t year);
  bool setMonth(int32_t month);              // 1 to 12
  bool setDay(int32_t day);                  // 1 to 31
  bool setDayOfWeek(int32_t dayOfWeek);      // 0 to 6
  bool setHour(int32_t hour);                // 0 to 23
  bool setMinute(int32_t minute);            // 0 to 59
  bool setSecond(int32_t second);            // 0 to 59
  bool setMillisecond(int32_t millisecond);  // 0 to 999
  // Hours 0 to 99 and minutes 0 to 59, stored together or not at all (sign
  // included); any sign but '-' is stored as '+'.
  bool setZone(char sign, int32_t hours, int32_t minutes);

  // Unsets every field but the zone sign.
  void clear();

  bool operator==(const MailDateTime&) const = default;

 private:
  int32_t year_ = kNotSet;
  int32_t month_ = kNotSet;
  int32_t day_ = kNotSet;
  int32_t dayOfWeek_ = kNotSet;
  int32_t hour_ = kNotSet;
  int32_t minute_ = kNotSet;
  int32_t second_ = kNotSet;
  int32_t millisecond_ = kNotSet;
  char zoneSign_ = '+';
  int32_t zoneHours_ = kNotSet;
  int32_t zoneMinutes_ = kNotSet;
};

// The value for a reading of the local clock. A bias of zero or more (UTC and
// the zones west of it) is written with '-', so UTC itself reads -0000; a zone
// the platform could not determine is +0000.
MailDateTime mailDateTimeFrom(const platform::LocalClockReading& reading);

// The current local time and zone, to the millisecond. Every field stays unset
// when the platform clock cannot be read.
MailDateTime currentLocalDateTime();

}  // namespace kvo
