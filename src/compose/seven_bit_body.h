#pragma once
// Whether a body can go out as "7bit" unchanged: 7-bit bytes, CR LF line
// breaks only, and lines of at most 78 characters.
#include <string_view>

namespace kvo {

bool isSevenBitBody(std::string_view text);
inline bool isSevenBitBody(const char* text) {
  return text == nullptr || isSevenBitBody(std::string_view(text));
}

}  // namespace kvo
