#pragma once
// Copies of the caller's texts that the composed message keeps.
#include <cstring>

#include "core/owned_string.h"
#include "platform/large_pages.h"

namespace kvo {

// The text, or empty for null. A body of many megabytes is copied into
// memory that asks for large pages first, since filling fresh small pages
// costs more than the copy.
inline TextBuffer textCopy(const char* text) {
  TextBuffer copy;
  if (text == nullptr) return copy;
  const size_t length = std::strlen(text);
  copy.reserve(length);
  platform::preferLargePages(copy.data(), copy.capacity());
  copy.assign(text, length);
  return copy;
}

}  // namespace kvo
