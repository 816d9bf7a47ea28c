#pragma once
// Values written after "name=" in a header (charset, filename): a MIME token
// or a quoted string.
#include <optional>
#include <string>

namespace kvo {

// The value as it is when it passes the parameter-value check, else the value
// in double quotes when that passes; absent when neither does.
std::optional<std::string> parameterForm(const char* value);

}  // namespace kvo
