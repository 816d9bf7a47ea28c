#pragma once
#include <string>

namespace kvo::api {

// The file this library was loaded from, recorded at load (empty if unknown).
const std::string& modulePath();

}  // namespace kvo::api
