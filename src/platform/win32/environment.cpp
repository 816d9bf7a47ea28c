#include "platform/environment.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide_text.h"

namespace kvo::platform {

// Windows has no set-user-id programs: the process's own environment, read
// as UTF-16 and handed on as UTF-8.
std::optional<std::string> secureEnvironment(const char* name) {
  const std::wstring wideName = win32::widen(name == nullptr ? std::string_view() : std::string_view(name));
  if (wideName.empty()) return std::nullopt;
  const DWORD size = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size <= 1) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  if (got == 0 || got >= size) return std::nullopt;
  value.resize(got);
  std::string utf8 = win32::narrow(value);
  if (utf8.empty()) return std::nullopt;
  return utf8;
}

}  // namespace kvo::platform
