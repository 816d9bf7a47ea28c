#pragma once
// The Date header of a message in ISO 8601, for listings and JSON.
#include <string>
#include <string_view>

namespace kvomail {

// "Tue, 15 Dec 2026 09:30:00 +0100" -> "2026-12-15T09:30:00+01:00"; "" when the text does not read
// as an RFC 5322 date (the obsolete zone names UT, GMT, EST ... are understood).
std::string isoDate(std::string_view date);

}  // namespace kvomail
