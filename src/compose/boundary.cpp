#include "compose/boundary.h"

#include <unordered_set>

#include "core/lexical_scan.h"

namespace kvo {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Longer counters than this are never needed: each run blocks at most one
// counter per digit, so a free one turns up long before.
constexpr size_t kLongestCounter = 20;

}  // namespace

std::string makeBoundary(uint32_t ticks) {
  const std::string digits = std::to_string(ticks);
  std::string boundary(kBoundaryPrefix);
  boundary += digits;
  boundary += digits;
  return boundary;
}

void BoundaryClashes::scan(std::string_view text) {
  // Readers match a delimiter without regard to letter case, so the prefix is
  // looked for that way too. Each occurrence holds exactly one "=", which is
  // rare in text and found quickly, so the search is anchored on it.
  constexpr size_t kMarkAt = kBoundaryPrefix.find('=');
  for (size_t mark = text.find('=', kMarkAt); mark != std::string_view::npos;
       mark = text.find('=', mark + 1)) {
    const size_t at = mark - kMarkAt;
    if (text.size() - at < kBoundaryPrefix.size()) break;
    if (!lexical::equalsIgnoringCase(text.substr(at, kBoundaryPrefix.size()), kBoundaryPrefix)) continue;
    const size_t start = at + kBoundaryPrefix.size();
    size_t end = start;
    while (end < text.size() && isDigit(text[end])) ++end;
    digitRuns_.push_back(text.substr(start, end - start));
  }
}

bool BoundaryClashes::occurs(std::string_view boundary) const {
  if (!boundary.starts_with(kBoundaryPrefix)) return false;
  const std::string_view digits = boundary.substr(kBoundaryPrefix.size());
  for (std::string_view run : digitRuns_) {
    if (run.starts_with(digits)) return true;
  }
  return false;
}

std::string BoundaryClashes::unusedFrom(std::string_view boundary) const {
  if (!occurs(boundary)) return std::string(boundary);
  // boundary + counter occurs exactly where a run goes on with the digits of
  // boundary and then those of the counter; collect those counters.
  const std::string_view digits = boundary.substr(kBoundaryPrefix.size());
  std::unordered_set<std::string_view> taken;
  for (std::string_view run : digitRuns_) {
    if (!run.starts_with(digits)) continue;
    const std::string_view rest = run.substr(digits.size());
    if (rest.empty() || rest.front() == '0') continue;  // counters have no leading zero
    for (size_t length = 1; length <= rest.size() && length <= kLongestCounter; ++length) {
      taken.insert(rest.substr(0, length));
    }
  }
  for (uint64_t counter = 1;; ++counter) {
    const std::string candidate = std::to_string(counter);
    if (taken.count(candidate) == 0) return std::string(boundary) + candidate;
  }
}

}  // namespace kvo
