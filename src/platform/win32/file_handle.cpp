#include "platform/win32/file_handle.h"

#include <string>

#include "platform/win32/wide_text.h"

namespace kvo::platform::win32 {

HANDLE openForReading(const char* path) {
  const std::wstring wide = widen(path == nullptr ? std::string_view() : std::string_view(path));
  if (wide.empty()) return INVALID_HANDLE_VALUE;
  // A reserved device name (CON, NUL, COM1, a pipe) has no attributes of a
  // file on disk; refusing it here keeps CreateFileW from opening it at all.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return INVALID_HANDLE_VALUE;
  }
  HANDLE file =
      ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file != INVALID_HANDLE_VALUE && ::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

HANDLE createForWriting(const char* path, bool replace) {
  const std::wstring wide = widen(path == nullptr ? std::string_view() : std::string_view(path));
  if (wide.empty()) {
    ::SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  return ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                       replace ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool writeAll(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    // WriteFile takes a DWORD count: write large data in pieces.
    const DWORD piece = data.size() > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(data.size());
    DWORD put = 0;
    if (!::WriteFile(file, data.data(), piece, &put, nullptr) || put == 0) return false;
    data.remove_prefix(put);
  }
  return true;
}

}  // namespace kvo::platform::win32
