/*
 * Finds one keyword in a server's list and returns a view into the caller's text, which must
 * outlive the result.
 */
#include "transport/capability_list.h"

#include "core/ascii.h"

namespace kvo {

std::optional<std::string_view> capabilityParameters(std::string_view lines, std::string_view keyword,
                                                     size_t skip) {
  size_t at = 0;
  while (at < lines.size()) {
    const size_t end = lines.find("\r\n", at);
    if (end == std::string_view::npos) break;
    const std::string_view line =
        end - at > skip ? lines.substr(at + skip, end - at - skip) : std::string_view();
    at = end + 2;
    if (line.size() < keyword.size() || !equalsIgnoringCase(line.substr(0, keyword.size()), keyword))
      continue;
    if (line.size() == keyword.size()) return std::string_view();
    // A longer word that merely begins with keyword does not match: "SIZE" passes over "SIZES" and
    // the search goes on.
    if (line[keyword.size()] == ' ' || line[keyword.size()] == '=') return line.substr(keyword.size() + 1);
  }
  return std::nullopt;
}

}  // namespace kvo
