/*
 * Hands strings and bytes to callers through one length word, which holds the capacity on entry
 * and the result on return. The string writers all end in writeStringOutputCopied, while bytes
 * take a separate path that reserves no room for a NUL. The length pointer is dereferenced
 * untested, so callers check it first.
 */
#include "api/string_output.h"

#include <cstring>
#include <limits>

namespace kvo::api {

namespace {

constexpr auto kMax = static_cast<size_t>(std::numeric_limits<int32_t>::max());

}  // namespace

int32_t writeStringOutput(std::optional<std::string_view> value, char* buffer, int32_t* length) {
  writeStringOutputCopied(value, buffer, length);
  return *length;
}

bool writeStringOutputCopied(std::optional<std::string_view> value, char* buffer, int32_t* length) {
  const int32_t size = *length;
  if (!value) {
    if (buffer != nullptr && size >= 1) {
      buffer[0] = '\0';
      *length = 0;
    } else {
      *length = 1;
    }
    return false;
  }
  // A value too long for the length word cannot be handed out; report the
  // largest size so the caller never copies a truncated text as whole.
  if (value->size() >= kMax) {
    *length = std::numeric_limits<int32_t>::max();
    return false;
  }
  // The test above stops at kMax itself, so that adding 1 for the NUL cannot overflow.
  const auto needed = static_cast<int32_t>(value->size() + 1);
  if (buffer == nullptr || size < needed) {
    *length = needed;
    return false;
  }
  if (!value->empty()) std::memcpy(buffer, value->data(), value->size());
  buffer[value->size()] = '\0';
  *length = needed - 1;
  return true;
}

void writeTruncatedStringOutput(std::optional<std::string_view> value, char* buffer, int32_t* length) {
  // For "hello" and a *length of 4 the view becomes "hel", which fits with its NUL. Without a
  // buffer nothing is cut, so the full size is reported.
  if (value && buffer != nullptr && *length > 0 && value->size() >= static_cast<size_t>(*length)) {
    value = value->substr(0, static_cast<size_t>(*length) - 1);
  }
  writeStringOutput(value, buffer, length);
}

bool writeByteOutput(std::string_view bytes, void* buffer, int32_t* length) {
  if (bytes.size() > kMax) {
    *length = std::numeric_limits<int32_t>::max();
    return false;
  }
  const auto size = static_cast<int32_t>(bytes.size());
  // Empty input yields false even with a buffer.
  const bool copied = buffer != nullptr && *length >= size && size != 0;
  if (copied) std::memcpy(buffer, bytes.data(), bytes.size());
  *length = size;
  return copied;
}

}  // namespace kvo::api
