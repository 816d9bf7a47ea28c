#include "platform/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kvo::platform {

FileResult OutputFile::create(const char* path, bool replace) {
  close();
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
  fd_ = ::open(path, flags, 0644);
  if (fd_ >= 0) return FileResult::Ok;
  return (!replace && errno == EEXIST) ? FileResult::Exists : FileResult::OpenFailed;
}

FileResult OutputFile::write(std::string_view data) {
  if (fd_ < 0) return FileResult::WriteFailed;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t put = ::write(fd_, data.data() + done, data.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return FileResult::WriteFailed;
    }
    done += static_cast<size_t>(put);
  }
  return FileResult::Ok;
}

bool OutputFile::close() {
  if (fd_ < 0) return true;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return closed;
}

}  // namespace kvo::platform
