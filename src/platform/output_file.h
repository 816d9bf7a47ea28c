#pragma once
// A file written beside its target and put in place whole: a temporary file
// in the target's directory, synced, then renamed over the target (or linked
// to it, when an existing file must not be replaced). A write that fails
// halfway, a full disk or a signal leaves the target as it was.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/file_io.h"

namespace kvo::platform {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Without a commit, the temporary file goes again.
  ~OutputFile() { discard(); }

  // Makes the temporary file for path. Without replace an existing path (a
  // symbolic link included) is refused here (Exists) and again, without a
  // race, by the commit. A new file gets mode 0666 less the umask; a
  // replaced one keeps its mode.
  FileResult create(const char* path, bool replace);
  // Writes all of data to the temporary file.
  FileResult write(std::string_view data);
  // Syncs the temporary file and puts it in place of the target. Allocates
  // nothing: a commit that reports a failure has left the target alone.
  FileResult commit();
  // Removes the temporary file, if any; the target is untouched.
  void discard();

 private:
#ifdef _WIN32
  void* handle_ = nullptr;  // a HANDLE
#else
  int fd_ = -1;
#endif
  bool replace_ = false;
#ifndef _WIN32
  size_t written_ = 0;
  size_t handedToDisk_ = 0;  // what the disk was asked to write ahead of the sync
  static constexpr size_t kWritebackStep = size_t{4} << 20;
#endif
  std::string target_;
  std::string directory_;
  std::string temporary_;
};

}  // namespace kvo::platform
