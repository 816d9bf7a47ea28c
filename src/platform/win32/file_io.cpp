#include "platform/file_io.h"

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/large_pages.h"
#include "platform/win32/file_handle.h"
#include "platform/win32/wide_text.h"

namespace kvo::platform {

FileResult readWholeFile(const char* path, std::string& contents) {
  const win32::FileHandle file(win32::openForReading(path));
  if (!file.valid()) return FileResult::OpenFailed;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) return FileResult::ReadFailed;
  contents.clear();
  // The size is a hint: a file that grows or shrinks while read still reads whole.
  contents.reserve(static_cast<size_t>(size.QuadPart) + 1);
  preferLargePages(contents.data(), contents.capacity());
  contents.resize(static_cast<size_t>(size.QuadPart) + 1);
  size_t used = 0;
  for (;;) {
    if (used == contents.size()) contents.resize(contents.size() * 2);
    const size_t room = contents.size() - used;
    const DWORD piece = room > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(room);
    DWORD got = 0;
    if (!::ReadFile(file.get(), contents.data() + used, piece, &got, nullptr)) {
      contents.clear();
      return FileResult::ReadFailed;
    }
    if (got == 0) break;
    used += got;
  }
  contents.resize(used);
  return FileResult::Ok;
}

FileResult readWholeFile(const char* path, FileBytes& bytes) {
  bytes = FileBytes{};
  const win32::FileHandle file(win32::openForReading(path));
  if (!file.valid()) return FileResult::OpenFailed;
  LARGE_INTEGER fileSize{};
  if (!::GetFileSizeEx(file.get(), &fileSize) || fileSize.QuadPart < 0) return FileResult::ReadFailed;
  const auto size = static_cast<size_t>(fileSize.QuadPart);
  auto block = std::make_unique_for_overwrite<char[]>(size == 0 ? 1 : size);
  size_t used = 0;
  for (;;) {
    // The file's size in reads of at most 1 GB, then one that finds the end;
    // a file that shrinks underneath gives what was there.
    char probe[1];
    const bool full = used == size;
    const size_t room = full ? sizeof probe : size - used;
    const DWORD piece = room > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(room);
    DWORD got = 0;
    if (!::ReadFile(file.get(), full ? probe : block.get() + used, piece, &got, nullptr))
      return FileResult::ReadFailed;
    if (got == 0) break;
    if (full) {
      // It grew while it was read: read it again as a string, whatever its size.
      std::string contents;
      if (const FileResult again = readWholeFile(path, contents); again != FileResult::Ok) return again;
      block = std::make_unique_for_overwrite<char[]>(contents.empty() ? 1 : contents.size());
      std::memcpy(block.get(), contents.data(), contents.size());
      used = contents.size();
      break;
    }
    used += got;
  }
  bytes.data = std::move(block);
  bytes.size = used;
  return FileResult::Ok;
}

bool removeFile(const char* path) {
  const std::wstring wide = win32::widen(path == nullptr ? std::string_view() : std::string_view(path));
  return !wide.empty() && ::DeleteFileW(wide.c_str()) != 0;
}

std::string temporaryDirectory() {
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD got = ::GetTempPathW(MAX_PATH + 2, buffer);
  if (got == 0 || got > MAX_PATH + 1) return ".";
  std::wstring_view dir(buffer, got);
  // The system's form ends in a separator; ours does not, as on POSIX.
  while (dir.size() > 1 && (dir.back() == L'\\' || dir.back() == L'/') && dir[dir.size() - 2] != L':') {
    dir.remove_suffix(1);
  }
  return win32::narrow(dir);
}

}  // namespace kvo::platform
