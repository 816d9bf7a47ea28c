/*
 * Holds range-checked date and time fields and fills them from the platform's local clock.
 * currentLocalDateTime takes a reading and mailDateTimeFrom passes it through the setters, so a
 * value out of range leaves its field unset instead of failing the whole.
 */
#include "core/mail_date_time.h"

#include <cstdlib>
#include <limits>

#include "platform/local_clock.h"

namespace kvo {

namespace {

bool setInRange(int32_t& field, int32_t value, int32_t low, int32_t high) {
  if (value < low || value > high) return false;
  field = value;
  return true;
}

}  // namespace

bool MailDateTime::setYear(int32_t year) {
  return setInRange(year_, year, 0, std::numeric_limits<int32_t>::max());
}
bool MailDateTime::setMonth(int32_t month) { return setInRange(month_, month, 1, 12); }
bool MailDateTime::setDay(int32_t day) { return setInRange(day_, day, 1, 31); }
bool MailDateTime::setDayOfWeek(int32_t dayOfWeek) { return setInRange(dayOfWeek_, dayOfWeek, 0, 6); }
bool MailDateTime::setHour(int32_t hour) { return setInRange(hour_, hour, 0, 23); }
bool MailDateTime::setMinute(int32_t minute) { return setInRange(minute_, minute, 0, 59); }
bool MailDateTime::setSecond(int32_t second) { return setInRange(second_, second, 0, 59); }
bool MailDateTime::setMillisecond(int32_t millisecond) {
  return setInRange(millisecond_, millisecond, 0, 999);
}

// Both numbers are checked before anything is stored, so a refused zone leaves the old one whole.
bool MailDateTime::setZone(char sign, int32_t hours, int32_t minutes) {
  if (hours < 0 || hours > 99 || minutes < 0 || minutes > 59) return false;
  zoneSign_ = sign == '-' ? '-' : '+';
  zoneHours_ = hours;
  zoneMinutes_ = minutes;
  return true;
}

void MailDateTime::clear() {
  // The sign is saved because assigning a fresh object would reset it to '+'.
  const char sign = zoneSign_;
  *this = MailDateTime();
  zoneSign_ = sign;
}

MailDateTime mailDateTimeFrom(const platform::LocalClockReading& reading) {
  MailDateTime value;
  value.setYear(reading.year);
  value.setMonth(reading.month);
  value.setDay(reading.day);
  value.setDayOfWeek(reading.dayOfWeek);
  value.setHour(reading.hour);
  value.setMinute(reading.minute);
  value.setSecond(reading.second);
  value.setMillisecond(reading.millisecond);
  if (!reading.zoneKnown) {
    value.setZone('+', 0, 0);
  } else {
    const int32_t total = reading.zoneBiasMinutes;
    // The bias counts the other way round from the written offset.
    const int32_t magnitude = std::abs(total);
    // A bias of 300 gives -0500 and one of -330 gives +0530. The magnitude is split, not the
    // signed bias, because negative hours or minutes would be refused by setZone.
    value.setZone(total >= 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  }
  return value;
}

MailDateTime currentLocalDateTime() {
  platform::LocalClockReading reading;
  if (!platform::readLocalClock(reading)) return MailDateTime();
  return mailDateTimeFrom(reading);
}

}  // namespace kvo
