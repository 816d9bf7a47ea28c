#pragma once
// Each exported function body runs inside the library's one exception
// firewall (core/exception_firewall.h).
#include "core/exception_firewall.h"

namespace kvo::api {

using kvo::guarded;

}  // namespace kvo::api
