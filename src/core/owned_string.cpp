/*
 * Strips SP from the ends of text, in place or by narrowing a view; text of nothing but spaces
 * becomes empty.
 */
#include "core/owned_string.h"

namespace kvo {

void trimInitialSpaces(std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  text.erase(0, first == std::string::npos ? text.size() : first);
}

void trimFinalSpaces(std::string& text) {
  const size_t last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
}

std::string_view trimmedSpaces(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  // Empty, but still pointing at the end of text.
  if (first == std::string_view::npos) return text.substr(text.size());
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace kvo
