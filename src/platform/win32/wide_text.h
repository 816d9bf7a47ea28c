#pragma once
// UTF-8 (the library's paths and names) to and from the UTF-16 of the wide
// Win32 calls.
#include <string>
#include <string_view>

namespace kvo::platform::win32 {

// Empty when text is not valid UTF-8 (or is empty); callers treat that as a
// path that cannot be opened.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

}  // namespace kvo::platform::win32
