#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/large_pages.h"

namespace kvo::platform {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

FileResult readWholeFile(const char* path, std::string& contents) {
  Descriptor fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return FileResult::OpenFailed;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return FileResult::ReadFailed;
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return FileResult::ReadFailed;
  contents.clear();
  // The size is a hint: a file that grows or shrinks while read still reads whole.
  contents.reserve(static_cast<size_t>(info.st_size) + 1);
  preferLargePages(contents.data(), contents.capacity());
  contents.resize(static_cast<size_t>(info.st_size) + 1);
  size_t used = 0;
  for (;;) {
    if (used == contents.size()) contents.resize(contents.size() * 2);
    const ssize_t got = ::read(fd.get(), contents.data() + used, contents.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      contents.clear();
      return FileResult::ReadFailed;
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  contents.resize(used);
  return FileResult::Ok;
}

FileResult readWholeFile(const char* path, FileBytes& bytes) {
  bytes = FileBytes{};
  Descriptor fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return FileResult::OpenFailed;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return FileResult::ReadFailed;
  // A regular file reads the same without blocking; only a file system
  // that says otherwise (EAGAIN) costs the calls to clear the flag. A small
  // message is read in a handful of calls.
  const auto size = static_cast<size_t>(info.st_size);
  auto block = std::make_unique_for_overwrite<char[]>(size == 0 ? 1 : size);
  preferLargePages(block.get(), size);
  size_t used = 0;
  for (;;) {
    // One read of the whole size, then one that finds the end; a file that
    // shrinks underneath gives what was there.
    char probe[1];
    const bool full = used == size;
    const ssize_t got =
        full ? ::read(fd.get(), probe, sizeof probe) : ::read(fd.get(), block.get() + used, size - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int flags = errno == EAGAIN ? ::fcntl(fd.get(), F_GETFL) : -1;
      if (flags >= 0 && (flags & O_NONBLOCK) != 0 && ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) == 0)
        continue;
      return FileResult::ReadFailed;
    }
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
    used += static_cast<size_t>(got);
  }
  bytes.data = std::move(block);
  bytes.size = used;
  return FileResult::Ok;
}

bool removeFile(const char* path) { return ::unlink(path) == 0; }

std::string temporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return (dir != nullptr && *dir != '\0') ? std::string(dir) : std::string("/tmp");
}

}  // namespace kvo::platform
