#include "platform/loadable_module.h"

#include <dlfcn.h>

#include <cstring>

namespace kvo::platform {

ModuleFunction loadModuleFunction(const char* path, const char* symbol) {
  // RTLD_NODELETE: objects made by the module may outlive any handle we hold.
  void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) return nullptr;
  void* address = ::dlsym(handle, symbol);
  if (address == nullptr) return nullptr;
  ModuleFunction function = nullptr;
  static_assert(sizeof function == sizeof address);
  std::memcpy(&function, &address, sizeof function);
  return function;
}

}  // namespace kvo::platform
