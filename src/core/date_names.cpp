/*
 * Translates between month or weekday numbers and their English names, in both directions, from
 * constant tables. Weekday numbers equal table positions, with Sunday at 0, while months count
 * from 1, so the month functions shift by one on the way in and out. The tables never change, so
 * calls share no mutable state.
 */
#include "core/date_names.h"

#include <array>
#include <cstddef>

#include "core/ascii.h"

namespace kvo {

namespace {

constexpr std::array<std::string_view, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 12> kLongMonths = {"January",   "February", "March",    "April",
                                                          "May",       "June",     "July",     "August",
                                                          "September", "October",  "November", "December"};
constexpr std::array<std::string_view, 7> kShortWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                           "Thursday", "Friday", "Saturday"};

// Returns the position at which either table holds the name. Both tables must keep the same order,
// since one index serves both.
template <size_t N>
int32_t indexOf(std::string_view name, const std::array<std::string_view, N>& shortNames,
                const std::array<std::string_view, N>& longNames) {
  for (size_t i = 0; i < N; ++i) {
    if (equalsIgnoringCase(name, shortNames[i]) || equalsIgnoringCase(name, longNames[i])) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

}  // namespace

// The range check comes before the cast, because a negative index would turn into a huge size_t.
std::string_view monthName(int32_t month, bool shortName) {
  if (month < 1 || month > 12) return {};
  const auto index = static_cast<size_t>(month - 1);
  return shortName ? kShortMonths[index] : kLongMonths[index];
}

std::string_view weekdayName(int32_t dayOfWeek, bool shortName) {
  if (dayOfWeek < 0 || dayOfWeek > 6) return {};
  const auto index = static_cast<size_t>(dayOfWeek);
  return shortName ? kShortWeekdays[index] : kLongWeekdays[index];
}

int32_t monthFromName(std::string_view name) {
  const int32_t index = indexOf(name, kShortMonths, kLongMonths);
  // The -1 must pass through unshifted, or an unknown name would become month 0; "Sep" is found at
  // 8 and gives 9.
  return index < 0 ? -1 : index + 1;
}

int32_t weekdayFromName(std::string_view name) { return indexOf(name, kShortWeekdays, kLongWeekdays); }

}  // namespace kvo
