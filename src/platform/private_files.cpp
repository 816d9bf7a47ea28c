/*
 * Creates directories and files with their narrow mode given in the creating call itself, so there
 * is no moment when others could open them. Failures come back as values, not exceptions. A
 * directory must be emptied before removeDirectory can succeed.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kvo::platform {

std::optional<std::string> makePrivateDirectory(const std::string& parent, std::string_view prefix) {
  std::string pattern = parent;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern.append(prefix);
  pattern += "XXXXXX";
  // mkdtemp overwrites the six X in place, so it needs a writable, terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp makes the directory with mode 0700 whatever the umask allows more.
  if (::mkdtemp(name.data()) == nullptr) return std::nullopt;
  return std::string(name.data());
}

bool directoryExists(const char* path) {
  struct stat info {};
  // lstat does not follow links, so a symbolic link to a directory gives false.
  return ::lstat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool removeDirectory(const char* path) { return ::rmdir(path) == 0; }

FileResult createPrivateFile(const char* path, std::string_view data) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? FileResult::Exists : FileResult::OpenFailed;
  size_t done = 0;
  bool ok = true;
  while (done < data.size()) {
    const ssize_t put = ::write(fd, data.data() + done, data.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(put);
  }
  // Some file systems report a delayed write error only at close.
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(path);
    return FileResult::WriteFailed;
  }
  return FileResult::Ok;
}

}  // namespace kvo::platform
