#pragma once
// The extensions a server lists, one a line: SMTP's EHLO reply, POP3's CAPA.
#include <cstddef>
#include <optional>
#include <string_view>

namespace kvo {

// The parameters of keyword in lines (each ending in CR LF, the first skip
// characters of each ignored): "" when it has none, none when it is not
// listed. Keywords compare without regard to letter case; "AUTH=LOGIN", an
// old form, counts as "AUTH LOGIN".
std::optional<std::string_view> capabilityParameters(std::string_view lines, std::string_view keyword,
                                                     size_t skip);

}  // namespace kvo
