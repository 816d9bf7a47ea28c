#include "core/date_field.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

#include "core/ascii.h"
#include "core/date_names.h"
#include "core/field_text.h"

namespace kvo {

namespace {

constexpr size_t kNotFound = std::string_view::npos;

// The C locale's letters: the host's own locale must not change how a
// header reads.
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Decimal like the C library's conversion. A number outside the 32-bit
// range gives -1, which every field refuses.
int32_t readNumber(std::string_view text) {
  const CDecimal number = readCDecimal(text);
  constexpr uint64_t kLimit = uint64_t{std::numeric_limits<int32_t>::max()} + 1;
  if (number.magnitude >= kLimit) return -1;
  const auto value = static_cast<int32_t>(number.magnitude);
  return number.negative ? -value : value;
}

// The text still to read; each step takes from its front.
class Rest {
 public:
  explicit Rest(std::string_view text) : text_(text) {}
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  char front() const { return text_.front(); }
  std::string_view first(size_t count) const { return text_.substr(0, count); }
  size_t find(char c) const { return text_.find(c); }
  std::string_view all() const { return text_; }
  // Drops count characters and the spaces then in front.
  void drop(size_t count) { text_ = trimmedSpaces(text_.substr(std::min(count, text_.size()))); }

 private:
  std::string_view text_;
};

}  // namespace

namespace {

// Weekday (optional), day, month and year; false when the text ends too soon.
bool readDatePart(Rest& rest, MailDateTime& value) {
  if (isLetter(rest.front())) {
    const size_t comma = rest.find(',');
    if (comma == kNotFound || comma < 3 || comma + 1 == rest.size()) return false;
    value.setDayOfWeek(weekdayFromName(rest.first(3)));
    rest.drop(comma + 1);
  }

  const size_t dayDigits = std::min<size_t>(2, rest.size());
  value.setDay(readNumber(rest.first(dayDigits)));
  rest.drop(dayDigits);

  // Only three letters are looked at, so "January" leaves "uary" for the year.
  if (rest.size() < 3) return false;
  value.setMonth(monthFromName(rest.first(3)));
  rest.drop(3);

  if (rest.size() < 4) return false;
  const size_t yearEnd = rest.find(' ');
  if (yearEnd == kNotFound) {
    // A year with nothing after it stays, and the missing time fails later.
    value.setYear(readNumber(rest.all()));
  } else {
    value.setYear(readNumber(rest.first(yearEnd)));
    rest.drop(yearEnd + 1);
  }
  return true;
}

enum class TimeRead { Failed, Complete, ZoneMayFollow };

// Hour, minute and seconds (optional). A seconds field cut short ends the
// reading there, successfully and without a zone.
TimeRead readTimePart(Rest& rest, MailDateTime& value) {
  if (rest.size() < 2) return TimeRead::Failed;
  value.setHour(readNumber(rest.first(2)));
  rest.drop(2);
  const size_t colon = rest.find(':');
  if (colon == kNotFound) return TimeRead::Failed;
  rest.drop(colon + 1);

  if (rest.size() < 2) return TimeRead::Failed;
  value.setMinute(readNumber(rest.first(2)));
  rest.drop(2);

  const size_t secondColon = rest.find(':');
  if (secondColon != kNotFound) {
    rest.drop(secondColon + 1);
    if (rest.size() < 2) return TimeRead::Complete;
    value.setSecond(readNumber(rest.first(2)));
    rest.drop(2);
  }
  return TimeRead::ZoneMayFollow;
}

// A named zone (GMT, EST) has too few characters after its first letter and
// so sets no zone.
void readZonePart(Rest& rest, MailDateTime& value) {
  if (rest.empty()) return;
  const char sign = rest.front();
  rest.drop(1);
  if (rest.size() < 4) return;
  value.setZone(sign == '-' ? '-' : '+', readNumber(rest.first(2)), readNumber(rest.all().substr(2, 2)));
}

}  // namespace

bool DateField::read() {
  if (!text) return false;
  value.clear();
  rfc822::normaliseFieldText(*text);
  Rest rest(*text);
  if (rest.empty()) return false;
  if (!readDatePart(rest, value)) return false;
  const TimeRead time = readTimePart(rest, value);
  if (time == TimeRead::ZoneMayFollow) readZonePart(rest, value);
  return time != TimeRead::Failed;
}

}  // namespace kvo
