#pragma once
// The moment several test folders write and read: Sun, 5 Jan 2003
// 10:20:30.250 +0100, every field set.
#include "core/mail_date_time.h"

namespace kvo::testing {

inline MailDateTime sampleDateTime() {
  MailDateTime value;
  value.setYear(2003);
  value.setMonth(1);
  value.setDay(5);
  value.setDayOfWeek(0);
  value.setHour(10);
  value.setMinute(20);
  value.setSecond(30);
  value.setMillisecond(250);
  value.setZone('+', 1, 0);
  return value;
}

}  // namespace kvo::testing
