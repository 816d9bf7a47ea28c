#include "file_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kvomail {

bool writeFully(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    if (put == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

bool syncDirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  const int err = errno;
  close(fd);
  errno = err;
  return synced;
}

bool replaceFileAtomically(const std::string& path, const std::string& bytes, unsigned mode) {
  std::string temporary = path + ".tmp-XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const auto failWith = [&](int err) {
    close(fd);
    unlink(temporary.c_str());
    errno = err;
    return false;
  };
  if (fchmod(fd, static_cast<mode_t>(mode)) != 0) return failWith(errno);
  if (!writeFully(fd, bytes)) return failWith(errno);
  if (fsync(fd) != 0) return failWith(errno);
  if (close(fd) != 0) {
    const int err = errno;
    unlink(temporary.c_str());
    errno = err;
    return false;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const int err = errno;
    unlink(temporary.c_str());
    errno = err;
    return false;
  }
  return syncDirectoryOf(path);
}

}  // namespace kvomail
