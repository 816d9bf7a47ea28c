#include "platform/posix_time_zone.h"

namespace kvo::platform {

namespace {

constexpr int64_t kDay = 86400;

bool isLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t year, int32_t month, int32_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

int32_t daysInMonth(int64_t year, int32_t month) {
  static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool atEnd() const { return at_ == text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[at_]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++at_;
    return true;
  }

  // A zone abbreviation: three or more letters, or <...> with letters, digits and signs.
  bool name() {
    size_t count = 0;
    if (take('<')) {
      while (!atEnd() && peek() != '>') {
        const char c = peek();
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-') return false;
        ++at_;
        ++count;
      }
      return take('>') && count >= 3;
    }
    while (isAlpha(peek())) {
      ++at_;
      ++count;
    }
    return count >= 3;
  }

  bool number(int32_t& value, int32_t maximum) {
    if (!isDigit(peek())) return false;
    value = 0;
    while (isDigit(peek())) {
      value = value * 10 + (text_[at_++] - '0');
      if (value > maximum) return false;
    }
    return true;
  }

  // [+|-]hh[:mm[:ss]] in seconds; hours up to 167 as the extended rules allow.
  bool time(int32_t& seconds, bool allowSign) {
    int32_t sign = 1;
    if (allowSign) {
      if (take('-')) {
        sign = -1;
      } else {
        take('+');
      }
    }
    int32_t hours = 0, minutes = 0, secs = 0;
    if (!number(hours, 167)) return false;
    if (take(':')) {
      if (!number(minutes, 59)) return false;
      if (take(':') && !number(secs, 59)) return false;
    }
    seconds = sign * (hours * 3600 + minutes * 60 + secs);
    return true;
  }

  bool transition(PosixTimeZone::Transition& rule) {
    using Kind = PosixTimeZone::Transition::Kind;
    if (take('J')) {
      rule.kind = Kind::Julian;
      if (!number(rule.day, 365) || rule.day < 1) return false;
    } else if (take('M')) {
      rule.kind = Kind::MonthWeekDay;
      if (!number(rule.month, 12) || rule.month < 1 || !take('.') || !number(rule.week, 5) || rule.week < 1 ||
          !take('.') || !number(rule.day, 6)) {
        return false;
      }
    } else {
      rule.kind = Kind::ZeroBasedDay;
      if (!number(rule.day, 365)) return false;
    }
    rule.seconds = 7200;
    return !take('/') || time(rule.seconds, true);
  }

 private:
  static bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  std::string_view text_;
  size_t at_ = 0;
};

// Seconds from 1970 to local midnight of the rule's day in year, plus the rule's time.
int64_t transitionLocalSeconds(const PosixTimeZone::Transition& rule, int64_t year) {
  using Kind = PosixTimeZone::Transition::Kind;
  int64_t days = 0;
  switch (rule.kind) {
    case Kind::Julian:
      // February 29 is never counted: day 60 is always March 1.
      days = daysFromCivil(year, 1, 1) + rule.day - 1 + (isLeap(year) && rule.day >= 60 ? 1 : 0);
      break;
    case Kind::ZeroBasedDay:
      days = daysFromCivil(year, 1, 1) + rule.day;
      break;
    case Kind::MonthWeekDay: {
      const int64_t first = daysFromCivil(year, rule.month, 1);
      // 1970-01-01 was a Thursday (4).
      const int64_t firstWeekday = ((first % 7) + 7 + 4) % 7;
      int64_t day = (rule.day - firstWeekday + 7) % 7 + int64_t{7} * (rule.week - 1);
      while (day >= daysInMonth(year, rule.month)) day -= 7;
      days = first + day;
      break;
    }
  }
  return days * kDay + rule.seconds;
}

}  // namespace

std::optional<PosixTimeZone> parsePosixTimeZone(std::string_view text) {
  // A leading colon names an implementation-defined zone, not a rule.
  if (text.empty() || text.front() == ':') return std::nullopt;
  PosixTimeZone zone;
  Reader reader(text);
  if (!reader.name() || !reader.time(zone.standardOffset, true)) return std::nullopt;
  if (reader.atEnd()) return zone;
  if (!reader.name()) return std::nullopt;
  zone.hasDaylight = true;
  zone.daylightOffset = zone.standardOffset - 3600;
  if (!reader.atEnd() && reader.peek() != ',' && !reader.time(zone.daylightOffset, true)) return std::nullopt;
  if (reader.atEnd()) {
    // No rules given: the ones POSIX systems assume (second Sunday of March
    // to the first Sunday of November).
    zone.start = {PosixTimeZone::Transition::Kind::MonthWeekDay, 0, 3, 2, 7200};
    zone.end = {PosixTimeZone::Transition::Kind::MonthWeekDay, 0, 11, 1, 7200};
    return zone;
  }
  if (!reader.take(',') || !reader.transition(zone.start) || !reader.take(',') ||
      !reader.transition(zone.end) || !reader.atEnd()) {
    return std::nullopt;
  }
  return zone;
}

ZoneAtInstant zoneAt(const PosixTimeZone& zone, int64_t utcSeconds) {
  if (!zone.hasDaylight) return {zone.standardOffset, false};
  // The rules of the year that the instant falls in by UTC, as the GNU C
  // library takes them; the two readings differ only hours around New Year.
  const int64_t year = civilTimeOf(utcSeconds).year;
  const int64_t start = transitionLocalSeconds(zone.start, year) + zone.standardOffset;
  const int64_t end = transitionLocalSeconds(zone.end, year) + zone.daylightOffset;
  // Southern zones have their daylight time across the new year.
  const bool daylight =
      start < end ? (utcSeconds >= start && utcSeconds < end) : !(utcSeconds >= end && utcSeconds < start);
  return {daylight ? zone.daylightOffset : zone.standardOffset, daylight};
}

CivilTime civilTimeOf(int64_t seconds) {
  int64_t days = seconds / kDay;
  int64_t rest = seconds % kDay;
  if (rest < 0) {
    rest += kDay;
    --days;
  }
  // Inverse of daysFromCivil.
  const int64_t shifted = days + 719468;
  const int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const int64_t dayOfEra = shifted - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  CivilTime civil{};
  civil.year = static_cast<int32_t>(year);
  civil.month = static_cast<int32_t>(month);
  civil.day = static_cast<int32_t>(day);
  civil.dayOfWeek = static_cast<int32_t>(((days % 7) + 7 + 4) % 7);
  civil.hour = static_cast<int32_t>(rest / 3600);
  civil.minute = static_cast<int32_t>(rest % 3600 / 60);
  civil.second = static_cast<int32_t>(rest % 60);
  return civil;
}

}  // namespace kvo::platform
