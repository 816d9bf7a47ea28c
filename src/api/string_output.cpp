#include "api/string_output.h"

#include <cstring>
#include <limits>

namespace kvo::api {

int32_t writeStringOutput(std::optional<std::string_view> value, char* buffer, int32_t* length) {
  const int32_t size = *length;
  if (!value) {
    if (buffer != nullptr && size >= 1) {
      buffer[0] = '\0';
      *length = 0;
    } else {
      *length = 1;
    }
    return *length;
  }
  // A value too long for the length word cannot be handed out; report the
  // largest size so the caller never copies a truncated text as whole.
  constexpr auto kMax = static_cast<size_t>(std::numeric_limits<int32_t>::max());
  if (value->size() >= kMax) {
    *length = std::numeric_limits<int32_t>::max();
    return *length;
  }
  const auto needed = static_cast<int32_t>(value->size() + 1);
  if (buffer != nullptr && size >= needed) {
    if (!value->empty()) std::memcpy(buffer, value->data(), value->size());
    buffer[value->size()] = '\0';
    *length = needed - 1;
  } else {
    *length = needed;
  }
  return *length;
}

bool writeByteOutput(std::string_view bytes, void* buffer, int32_t* length) {
  constexpr auto kMax = static_cast<size_t>(std::numeric_limits<int32_t>::max());
  if (bytes.size() > kMax) {
    *length = std::numeric_limits<int32_t>::max();
    return false;
  }
  const auto size = static_cast<int32_t>(bytes.size());
  const bool copied = buffer != nullptr && *length >= size && size != 0;
  if (copied) std::memcpy(buffer, bytes.data(), bytes.size());
  *length = size;
  return copied;
}

}  // namespace kvo::api
