#pragma once
// Opening files by UTF-8 path with the Win32 wide calls.
#include <windows.h>

#include <string_view>

namespace kvo::platform::win32 {

// Closes the handle when it goes out of scope.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (valid()) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

 private:
  HANDLE handle_;
};

// Opens an existing regular file for reading, shared with other readers and
// writers. A device, pipe or console name is refused without being opened,
// so nothing that is not a file on disk can block the caller.
HANDLE openForReading(const char* path);

// Creates path for writing: with replace an existing file is truncated,
// without it CreateFileW fails with ERROR_FILE_EXISTS.
HANDLE createForWriting(const char* path, bool replace);

// Writes all of data; false on the first failed write.
bool writeAll(HANDLE file, std::string_view data);

}  // namespace kvo::platform::win32
