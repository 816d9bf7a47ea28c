/*
 * Gives the calling process's identifier as a fixed-width 32-bit number.
 */
#include "platform/process_id.h"

#include <windows.h>

namespace kvo::platform {

uint32_t processId() { return static_cast<uint32_t>(::GetCurrentProcessId()); }

}  // namespace kvo::platform
