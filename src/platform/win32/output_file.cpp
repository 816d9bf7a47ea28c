/*
 * Saves a file through a temporary beside the target, so the target's name does not show a
 * half-written file. create picks and opens the temporary, write adds to it, and commit flushes,
 * closes and moves it onto the target; discard drops whatever is unfinished. Between calls they
 * share two pieces of state: handle_ is null unless the temporary is open, and temporary_ is empty
 * unless there is a file to delete.
 */
#include "platform/output_file.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "platform/process_id.h"
#include "platform/win32/file_handle.h"
#include "platform/win32/wide_text.h"

namespace kvo::platform {

namespace {

// A name beside path that no one else picks: the process, a counter and the
// tick count, tried again while taken.
std::string temporaryNameFor(const std::string& path, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = path.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  // For C:\out\a.eml the result starts with C:\out\.a.eml.tmp-; staying in that directory keeps
  // the move in commit on one volume. Two callers can still get equal names, and CREATE_NEW in
  // createForWriting settles who has it.
  return prefix + "." + base + ".tmp-" + std::to_string(processId()) + "-" +
         std::to_string(counter.fetch_add(1) + attempt) + "-" + std::to_string(::GetTickCount64() % 1000000);
}

}  // namespace

FileResult OutputFile::create(const char* path, bool replace) {
  discard();
  if (path == nullptr || *path == '\0') return FileResult::OpenFailed;
  target_ = path;
  replace_ = replace;
  const std::wstring wideTarget = win32::widen(target_);
  if (wideTarget.empty()) return FileResult::OpenFailed;
  const DWORD attributes = ::GetFileAttributesW(wideTarget.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && !replace) return FileResult::Exists;
  // A directory or device is never replaced by a file.
  if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    return FileResult::OpenFailed;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temporary_ = temporaryNameFor(target_, attempt);
    HANDLE file = win32::createForWriting(temporary_.c_str(), false);
    if (file != INVALID_HANDLE_VALUE) {
      handle_ = file;
      return FileResult::Ok;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  // The last name tried may be another writer's file; clearing it keeps discard from deleting
  // that.
  temporary_.clear();
  return FileResult::OpenFailed;
}

FileResult OutputFile::write(std::string_view data) {
  if (handle_ == nullptr) return FileResult::WriteFailed;
  return win32::writeAll(static_cast<HANDLE>(handle_), data) ? FileResult::Ok : FileResult::WriteFailed;
}

FileResult OutputFile::commit() {
  if (handle_ == nullptr) return FileResult::WriteFailed;
  const bool flushed = ::FlushFileBuffers(static_cast<HANDLE>(handle_)) != 0;
  // Closed before the move: the handle was opened without FILE_SHARE_DELETE, so MoveFileExW would
  // fail while it is open.
  const bool closed = ::CloseHandle(static_cast<HANDLE>(handle_)) != 0;
  handle_ = nullptr;
  if (!flushed || !closed) {
    discard();
    return FileResult::WriteFailed;
  }
  const std::wstring from = win32::widen(temporary_);
  const std::wstring to = win32::widen(target_);
  // Without MOVEFILE_REPLACE_EXISTING the move refuses a target made since
  // create, atomically: no race between the check and the rename.
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace_ ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!::MoveFileExW(from.c_str(), to.c_str(), flags)) {
    // Read before discard, whose own system calls can change the last error.
    const DWORD error = ::GetLastError();
    discard();
    return (!replace_ && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
               ? FileResult::Exists
               : FileResult::WriteFailed;
  }
  // The temporary's name is gone now; a later discard must find nothing to delete.
  temporary_.clear();
  return FileResult::Ok;
}

void OutputFile::discard() {
  if (handle_ != nullptr) {
    ::CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
  }
  if (!temporary_.empty()) {
    const std::wstring wide = win32::widen(temporary_);
    if (!wide.empty()) ::DeleteFileW(wide.c_str());
    temporary_.clear();
  }
}

}  // namespace kvo::platform
