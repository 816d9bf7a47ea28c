#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "platform/process_id.h"

namespace kvo::platform {

namespace {

// The directory part of path, "." when it has none.
std::string directoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A name beside path that no one else picks: the process, a counter and the
// clock, tried again while taken.
std::string temporaryNameFor(const std::string& path, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  const size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return prefix + "." + base + ".tmp-" + std::to_string(processId()) + "-" +
         std::to_string(counter.fetch_add(1) + attempt) + "-" + std::to_string(now % 1000000);
}

bool syncDirectory(const std::string& directory) {
  const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const bool synced = ::fsync(dir) == 0 || errno == EINVAL;  // some file systems cannot
  ::close(dir);
  return synced;
}

}  // namespace

FileResult OutputFile::create(const char* path, bool replace) {
  discard();
  if (path == nullptr || *path == '\0') return FileResult::OpenFailed;
  target_ = path;
  written_ = 0;
  handedToDisk_ = 0;
  // Made now: once the file is in place nothing may fail for want of memory.
  directory_ = directoryOf(target_);
  replace_ = replace;
  struct stat existing {};
  const bool exists = ::lstat(path, &existing) == 0;
  if (exists && !replace) return FileResult::Exists;
  // A device, FIFO or directory is never replaced by a file; a symbolic link
  // is replaced itself, not followed.
  if (exists && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) return FileResult::OpenFailed;
  // Mode 0666 through the umask, as any new file; a replaced regular file
  // keeps the mode it had.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temporary_ = temporaryNameFor(target_, attempt);
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ < 0) {
    temporary_.clear();
    return FileResult::OpenFailed;
  }
  if (exists && S_ISREG(existing.st_mode) && ::fchmod(fd_, existing.st_mode & 07777) != 0) {
    discard();
    return FileResult::OpenFailed;
  }
  return FileResult::Ok;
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
  written_ += data.size();
#ifdef __linux__
  // The commit syncs the file anyway: start writing what is here to the
  // disk now, so that the disk works while the caller makes the rest. Only a
  // hint; the commit's sync is what reports a failure.
  if (written_ - handedToDisk_ >= kWritebackStep) {
    ::sync_file_range(fd_, static_cast<off_t>(handedToDisk_), static_cast<off_t>(written_ - handedToDisk_),
                      SYNC_FILE_RANGE_WRITE);
    handedToDisk_ = written_;
  }
#endif
  return FileResult::Ok;
}

FileResult OutputFile::commit() {
  if (fd_ < 0) return FileResult::WriteFailed;
  const bool synced = ::fsync(fd_) == 0;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (!synced || !closed) {
    discard();
    return FileResult::WriteFailed;
  }
  if (replace_) {
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
      discard();
      return FileResult::WriteFailed;
    }
  } else {
    // link refuses an existing target, even one made since create. Where the
    // file system has no links, an empty file made with O_EXCL holds the
    // name until the rename.
    if (::link(temporary_.c_str(), target_.c_str()) == 0) {
      ::unlink(temporary_.c_str());
    } else {
      bool taken = errno == EEXIST;
      // ENOTSUP and EOPNOTSUPP are one value on Linux.
      if (!taken && (errno == EPERM || errno == EOPNOTSUPP)) {
        const int held = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        taken = held < 0 && errno == EEXIST;
        if (held >= 0) {
          ::close(held);
          if (::rename(temporary_.c_str(), target_.c_str()) == 0) {
            temporary_.clear();
            syncDirectory(directory_);
            return FileResult::Ok;
          }
          ::unlink(target_.c_str());
        }
      }
      discard();
      return taken ? FileResult::Exists : FileResult::WriteFailed;
    }
  }
  temporary_.clear();
  syncDirectory(directory_);
  return FileResult::Ok;
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace kvo::platform
