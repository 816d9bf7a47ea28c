#pragma once
#include <optional>
#include <string>

namespace kvo::platform {

// A non-empty environment variable, read only when the process runs with
// its own privileges (never in a set-user-id or set-group-id program).
std::optional<std::string> secureEnvironment(const char* name);

}  // namespace kvo::platform
