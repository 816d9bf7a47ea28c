/*
 * Looks the address up with dladdr; the name found may be a relative path.
 */
#include "platform/module_path.h"

#include <dlfcn.h>

namespace kvo::platform {

std::string modulePathOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

}  // namespace kvo::platform
