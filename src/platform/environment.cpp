/*
 * Asks secure_getenv for a variable and returns a copy, with empty counted as unset.
 */
#include "platform/environment.h"

#include <stdlib.h>

namespace kvo::platform {

std::optional<std::string> secureEnvironment(const char* name) {
  const char* value = ::secure_getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace kvo::platform
