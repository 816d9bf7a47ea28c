#pragma once
// The rules by which getters hand strings and bytes to the caller, each in
// one place.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kvo::api {

// Copies value and its NUL into buffer when *length (the buffer's size) is big
// enough and sets *length to the value's length; otherwise copies nothing and
// sets *length to the size needed. An absent value reads as the empty string
// (*length 0), or as a needed size of 1 without a usable buffer. Returns the
// length word it stored.
int32_t writeStringOutput(std::optional<std::string_view> value, char* buffer, int32_t* length);
// The same rule; true when a present value was copied into buffer (so that
// whatever was kept to answer the size question can go).
bool writeStringOutputCopied(std::optional<std::string_view> value, char* buffer, int32_t* length);

// As writeStringOutput, except that a value longer than the buffer is cut to
// fit (*length - 1 characters and a NUL) instead of refused; *length then
// holds the number of characters copied.
void writeTruncatedStringOutput(std::optional<std::string_view> value, char* buffer, int32_t* length);

// The byte rule: *length holds the capacity on entry and the number of bytes
// on return; the bytes are copied (no NUL added) only when they fit. Bytes too
// many for the length word report its largest value. True when copied.
bool writeByteOutput(std::string_view bytes, void* buffer, int32_t* length);

}  // namespace kvo::api
