#pragma once
// The identity of the running process, for identifiers that must differ
// between processes on one host.
#include <cstdint>

namespace kvo::platform {

uint32_t processId();

}  // namespace kvo::platform
