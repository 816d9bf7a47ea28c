#include "platform/output_file.h"

#include <windows.h>

#include "platform/win32/file_handle.h"

namespace kvo::platform {

FileResult OutputFile::create(const char* path, bool replace) {
  close();
  HANDLE file = win32::createForWriting(path, replace);
  if (file != INVALID_HANDLE_VALUE) {
    handle_ = file;
    return FileResult::Ok;
  }
  const DWORD error = ::GetLastError();
  return (!replace && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)) ? FileResult::Exists
                                                                                      : FileResult::OpenFailed;
}

FileResult OutputFile::write(std::string_view data) {
  if (handle_ == nullptr) return FileResult::WriteFailed;
  return win32::writeAll(static_cast<HANDLE>(handle_), data) ? FileResult::Ok : FileResult::WriteFailed;
}

bool OutputFile::close() {
  if (handle_ == nullptr) return true;
  const bool closed = ::CloseHandle(static_cast<HANDLE>(handle_)) != 0;
  handle_ = nullptr;
  return closed;
}

}  // namespace kvo::platform
