/*
 * Reads a file into memory only once the opened file has passed its checks: regular file first,
 * then owner and mode, and after reading a stricter test if the content proves secret. Both ways
 * out of the read loop wipe the stack buffer, and a refusal after reading has begun wipes content
 * too.
 */
#include "private_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os.h"

namespace kvomail {

namespace {

std::string octal(unsigned mode) {
  // The mask leaves at most four octal digits, so mode 0100644 gives "0644" and always fits.
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777u);
  return text;
}

}  // namespace

void wipe(std::string& text) {
  // The wipe must come before clear(), which sets the size to 0 and would leave no bytes to cover.
  os::wipeBytes(text.data(), text.size());
  text.clear();
}

bool acceptableOwnerAndMode(const std::string& path, unsigned owner, unsigned me, unsigned mode, bool secret,
                            std::string& error) {
  if (owner != me) {
    error = "'" + path + "' belongs to user id " + std::to_string(owner) + ", not to you; refusing to use it";
    return false;
  }
  // 022 is write for group and others: 0664 & 022 leaves 020 and is refused, while 0644 passes
  // here but fails the 044 test below when secret.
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
  os::File file;
  if (!file.openToRead(path)) {
    err = errno;
    error = "opening '" + path + "'";
    return errno == ENOENT ? PrivateFileResult::Missing : PrivateFileResult::Refused;
  }
  if (!file.isRegular()) {
    error = "'" + path + "' is not a regular file";
    return PrivateFileResult::Refused;
  }
  if (!file.isPrivateEnough(path, secret, error)) return PrivateFileResult::Refused;
  char buffer[4096];
  while (content.size() < maxBytes) {
    size_t got = 0;
    if (!file.read(buffer, sizeof buffer, got)) {
      err = errno;
      error = "reading '" + path + "'";
      os::wipeBytes(buffer, sizeof buffer);
      wipe(content);
      return PrivateFileResult::Refused;
    }
    if (got == 0) break;
    content.append(buffer, got);
  }
  os::wipeBytes(buffer, sizeof buffer);
  // Only the content can show that a file not declared secret holds one, so this test has to wait
  // until after the loop.
  if (!secret && holdsSecret != nullptr && holdsSecret(content) && !file.isPrivateEnough(path, true, error)) {
    wipe(content);
    return PrivateFileResult::Refused;
  }
  return PrivateFileResult::Ok;
}

}  // namespace kvomail
