/*
 * Formats dates and times into a fixed buffer on the stack, then hands the text out through a
 * caller's buffer or as an owned string. The format functions produce both the text and the size
 * to ask for, and the date-time form joins the results of the other two. A negative size marks a
 * missing field and travels through to the public functions, which turn it into -1 or an absent
 * string.
 */
#include "core/date_text.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/date_names.h"

namespace kvo {

namespace {

// A text built in place. The longest form ("Wednesday, 31 September
// 2147483647 23:59:59.999 +9959") is 53 characters, so nothing is ever cut.
class SmallText {
 public:
  // vsnprintf returns the length the whole text would have had, so the count is capped at what
  // fitted. That keeps length_ at 63 or less and leaves room for the NUL. The attribute counts the
  // implicit this as argument 1, hence 2 and 3.
  [[gnu::format(printf, 2, 3)]] void append(const char* format, ...) {
    const size_t room = chars_.size() - length_;
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(chars_.data() + length_, room, format, arguments);
    va_end(arguments);
    if (written > 0) length_ += std::min(static_cast<size_t>(written), room - 1);
  }
  // Copies without the other text's NUL and writes a new one, as data() must stay terminated for
  // deliver.
  void appendText(const SmallText& other) {
    const size_t count = std::min(other.length_, chars_.size() - 1 - length_);
    std::memcpy(chars_.data() + length_, other.chars_.data(), count);
    length_ += count;
    chars_[length_] = '\0';
  }
  const char* data() const { return chars_.data(); }
  size_t length() const { return length_; }

 private:
  std::array<char, 64> chars_{};
  size_t length_ = 0;
};

// A formatted text with the buffer size its form asks for.
struct Formatted {
  SmallText text;
  int32_t needed = -1;  // -1: a needed field is missing
};

Formatted formatDate(const MailDateTime& value, const DateTextForm& form) {
  Formatted result;
  if (value.day() == MailDateTime::kNotSet || value.month() == MailDateTime::kNotSet ||
      value.year() == MailDateTime::kNotSet) {
    return result;
  }
  const std::string_view month = monthName(value.month(), form.shortMonth);
  const std::string_view weekday = weekdayName(value.dayOfWeek(), form.shortWeekday);
  if (value.dayOfWeek() != MailDateTime::kNotSet) {
    result.text.append("%.*s, %d %.*s %4.4d", static_cast<int>(weekday.size()), weekday.data(), value.day(),
                       static_cast<int>(month.size()), month.data(), value.year());
  } else {
    result.text.append("%d %.*s %4.4d", value.day(), static_cast<int>(month.size()), month.data(),
                       value.year());
  }
  // The fixed bound covers years of up to five digits with a weekday and seven
  // without; a longer year asks for exactly what it takes.
  const auto bound = static_cast<int32_t>(month.size() + weekday.size() + 12);
  // "Sun, 5 Jan 2003" gives 3 + 3 + 12 = 18, although its 15 characters and the NUL take only 16.
  result.needed = std::max(bound, static_cast<int32_t>(result.text.length() + 1));
  return result;
}

Formatted formatTime(const MailDateTime& value, const DateTextForm& form) {
  Formatted result;
  if (value.hour() == MailDateTime::kNotSet || value.minute() == MailDateTime::kNotSet) return result;
  const bool seconds = form.seconds && value.second() != MailDateTime::kNotSet;
  // Milliseconds depend on the seconds actually being written, so a fraction never follows the
  // minutes directly.
  const bool milliseconds = seconds && form.milliseconds && value.millisecond() != MailDateTime::kNotSet;
  const bool zone = form.zone && value.hasZone();
  result.text.append("%2.2d:%2.2d", value.hour(), value.minute());
  if (seconds) result.text.append(":%2.2d", value.second());
  if (milliseconds) result.text.append(".%3.3d", value.millisecond());
  if (zone) result.text.append(" %c%2.2d%2.2d", value.zoneSign(), value.zoneHours(), value.zoneMinutes());
  // The zone adds six characters, as in " +0100". The final 2 covers the NUL and one spare, so
  // "10:20:30 +0100" asks for 8 + 6 + 2 = 16.
  result.needed = (milliseconds ? 12 : seconds ? 8 : 5) + (zone ? 6 : 0) + 2;
  return result;
}

Formatted formatDateTime(const MailDateTime& value, const DateTextForm& form) {
  Formatted date = formatDate(value, form);
  const Formatted time = formatTime(value, form);
  if (date.needed < 0 || time.needed < 0) return Formatted();
  date.text.append(" ");
  date.text.appendText(time.text);
  // Each size already counts a NUL, and one of the two pays for the joining space: 18 + 16 = 34
  // for a text of 30 characters.
  date.needed += time.needed;
  return date;
}

// Compares size with the bound, not the real length: a buffer of 17 is refused for "Sun, 5 Jan
// 2003" and 18 returned. On success the result is below size, which is how callers tell the two
// apart. A null buffer just asks for the size.
int32_t deliver(const Formatted& formatted, char* buffer, int32_t size) {
  if (formatted.needed < 0) return -1;
  if (buffer == nullptr || size < formatted.needed) return formatted.needed;
  std::memcpy(buffer, formatted.text.data(), formatted.text.length() + 1);
  return static_cast<int32_t>(formatted.text.length());
}

// Here the needed size serves only as the sign of a missing field, since the string takes its size
// from the text.
OwnedString toOwned(const Formatted& formatted) {
  if (formatted.needed < 0) return std::nullopt;
  return std::string(formatted.text.data(), formatted.text.length());
}

}  // namespace

int32_t writeDateText(const MailDateTime& value, char* buffer, int32_t size, const DateTextForm& form) {
  return deliver(formatDate(value, form), buffer, size);
}

int32_t writeTimeText(const MailDateTime& value, char* buffer, int32_t size, const DateTextForm& form) {
  return deliver(formatTime(value, form), buffer, size);
}

int32_t writeDateTimeText(const MailDateTime& value, char* buffer, int32_t size, const DateTextForm& form) {
  return deliver(formatDateTime(value, form), buffer, size);
}

OwnedString dateText(const MailDateTime& value, const DateTextForm& form) {
  return toOwned(formatDate(value, form));
}

OwnedString timeText(const MailDateTime& value, const DateTextForm& form) {
  return toOwned(formatTime(value, form));
}

OwnedString dateTimeText(const MailDateTime& value, const DateTextForm& form) {
  return toOwned(formatDateTime(value, form));
}

}  // namespace kvo
