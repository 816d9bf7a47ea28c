#pragma once
// A file created for writing and held open, for savers that must create the
// file before they know what goes into it.
#include <string_view>

#include "platform/file_io.h"

namespace kvo::platform {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { close(); }

  // Creates path (mode 0644 before the umask). With replace an existing file
  // is truncated; without it an existing file is left alone (Exists).
  FileResult create(const char* path, bool replace);
  // Writes all of data; a failure leaves what was written.
  FileResult write(std::string_view data);
  // False when the system reports a failure on closing (a late write error).
  bool close();

 private:
#ifdef _WIN32
  void* handle_ = nullptr;  // a HANDLE
#else
  int fd_ = -1;
#endif
};

}  // namespace kvo::platform
