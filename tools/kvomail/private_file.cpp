#include "private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kvomail {

namespace {

std::string octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777u);
  return text;
}

}  // namespace

void wipe(std::string& text) {
  explicit_bzero(text.data(), text.size());
  text.clear();
}

bool acceptableOwnerAndMode(const std::string& path, unsigned owner, unsigned me, unsigned mode, bool secret,
                            std::string& error) {
  if (owner != me) {
    error = "'" + path + "' belongs to user id " + std::to_string(owner) + ", not to you; refusing to use it";
    return false;
  }
  if ((mode & 022u) != 0) {
    error = "permissions " + octal(mode) + " for '" + path +
            "' are too open: it must not be writable by group or others (chmod go-w '" + path + "')";
    return false;
  }
  if (secret && (mode & 044u) != 0) {
    error = "permissions " + octal(mode) + " for '" + path +
            "' are too open: a file holding a password must not be readable by group or others (chmod 600 '" +
            path + "')";
    return false;
  }
  return true;
}

PrivateFileResult readPrivateFile(const std::string& path, bool secret, std::string& content,
                                  std::string& error, int& err, bool (*holdsSecret)(const std::string&),
                                  size_t maxBytes) {
  content.clear();
  err = 0;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    err = errno;
    error = "opening '" + path + "'";
    return errno == ENOENT ? PrivateFileResult::Missing : PrivateFileResult::Refused;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    err = S_ISREG(info.st_mode) ? errno : 0;
    error = "'" + path + "' is not a regular file";
    close(fd);
    return PrivateFileResult::Refused;
  }
  if (!acceptableOwnerAndMode(path, info.st_uid, getuid(), info.st_mode, secret, error)) {
    close(fd);
    return PrivateFileResult::Refused;
  }
  char buffer[4096];
  while (content.size() < maxBytes) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      err = errno;
      error = "reading '" + path + "'";
      close(fd);
      explicit_bzero(buffer, sizeof buffer);
      wipe(content);
      return PrivateFileResult::Refused;
    }
    if (got == 0) break;
    content.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  explicit_bzero(buffer, sizeof buffer);
  if (!secret && holdsSecret != nullptr && holdsSecret(content) &&
      !acceptableOwnerAndMode(path, info.st_uid, getuid(), info.st_mode, true, error)) {
    wipe(content);
    return PrivateFileResult::Refused;
  }
  return PrivateFileResult::Ok;
}

}  // namespace kvomail
