#pragma once
// The local host's name, for the SMTP greeting and generated message identifiers.
#include <optional>
#include <string>

namespace kvo::platform {

// The name the host gives itself; absent when it cannot be obtained.
std::optional<std::string> localHostName();

// The official (canonical) name that the resolver gives for name; absent when
// it does not resolve or the answer is not a usable host name.
std::optional<std::string> canonicalHostName(const std::string& name);

// The local host's official name: the two steps above.
std::optional<std::string> officialHostName();

}  // namespace kvo::platform
