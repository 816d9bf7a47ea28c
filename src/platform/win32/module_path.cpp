/*
 * Finds the UTF-8 path of the module that contains a given address, or an empty string when the
 * system cannot name it.
 */
#include "platform/module_path.h"

#include <windows.h>

#include <vector>

#include "platform/win32/wide_text.h"

namespace kvo::platform {

std::string modulePathOf(const void* address) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module)) {
    return {};
  }
  // Long paths do not fit MAX_PATH; grow until the name is not cut.
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD size = static_cast<DWORD>(name.size());
    const DWORD got = ::GetModuleFileNameW(module, name.data(), size);
    if (got == 0) return {};
    // A name that was cut gives got equal to size.
    if (got < size) return win32::narrow(std::wstring_view(name.data(), got));
    // Doubling from 260 ends at 33280, the first size past this limit.
    if (name.size() >= 32768) return {};
    name.resize(name.size() * 2);
  }
}

}  // namespace kvo::platform
