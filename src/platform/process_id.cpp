/*
 * Casts getpid's result to unsigned; a forked child gets its own value.
 */
#include "platform/process_id.h"

#include <unistd.h>

namespace kvo::platform {

uint32_t processId() { return static_cast<uint32_t>(::getpid()); }

}  // namespace kvo::platform
