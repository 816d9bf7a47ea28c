#include "platform/loadable_module.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide_text.h"

namespace kvo::platform {

ModuleFunction loadModuleFunction(const char* path, const char* symbol) {
  if (path == nullptr || symbol == nullptr) return nullptr;
  const std::wstring wide = win32::widen(path);
  if (wide.empty()) return nullptr;
  // Only the file named, never one found through the search path; its own
  // dependencies are looked up beside it.
  HMODULE module = ::LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<ModuleFunction>(reinterpret_cast<void*>(::GetProcAddress(module, symbol)));
}

}  // namespace kvo::platform
