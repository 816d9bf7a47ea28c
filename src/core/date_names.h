#pragma once
// The English month and weekday names of written and read dates.
#include <cstdint>
#include <string_view>

namespace kvo {

// "Jan" or "January" for 1; empty for a month outside 1 to 12.
std::string_view monthName(int32_t month, bool shortName);
// "Sun" or "Sunday" for 0; empty for a day outside 0 to 6.
std::string_view weekdayName(int32_t dayOfWeek, bool shortName);

// The month (1 to 12) or weekday (0 to 6) whose short or long name equals
// name without regard to ASCII case; -1 when none does.
int32_t monthFromName(std::string_view name);
int32_t weekdayFromName(std::string_view name);

}  // namespace kvo
