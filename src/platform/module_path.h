#pragma once
#include <string>

namespace kvo::platform {

// The path of the loaded file (library or program) that holds address, or
// empty when the loader cannot tell.
std::string modulePathOf(const void* address);

}  // namespace kvo::platform
