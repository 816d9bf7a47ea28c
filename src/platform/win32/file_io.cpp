#include "platform/file_io.h"

#include <windows.h>

#include <cstring>
#include <memory>

#include "platform/large_pages.h"
#include "platform/output_file.h"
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
  std::string contents;
  if (const FileResult read = readWholeFile(path, contents); read != FileResult::Ok) return read;
  bytes.data = std::make_unique_for_overwrite<char[]>(contents.empty() ? 1 : contents.size());
  std::memcpy(bytes.data.get(), contents.data(), contents.size());
  bytes.size = contents.size();
  return FileResult::Ok;
}

FileResult writeWholeFile(const char* path, std::string_view data, bool replace) {
  OutputFile file;
  if (const FileResult created = file.create(path, replace); created != FileResult::Ok) return created;
  if (const FileResult written = file.write(data); written != FileResult::Ok) return written;
  return file.commit();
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
