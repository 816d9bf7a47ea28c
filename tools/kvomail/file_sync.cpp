/*
 * Replaces a file's content in one step by way of a temporary file, then flushes the folder that
 * holds it.
 */
#include "file_sync.h"

#include <cerrno>

#include "os.h"

namespace kvomail {

std::string directoryOf(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && !os::isSeparator(path[end - 1])) --end;
  if (end == 0) return ".";
  const size_t root = os::rootLength(path);
  // The separator goes, unless it is the root's own ("/", "C:\").
  return end <= root ? path.substr(0, root) : path.substr(0, end - 1);
}

bool syncDirectoryOf(const std::string& path) { return os::syncDirectory(directoryOf(path)); }

bool replaceFileAtomically(const std::string& path, const std::string& bytes, unsigned mode) {
  os::File file;
  std::string temporary;
  if (!os::createTemporaryBeside(path, mode, file, temporary)) return false;
  // The flush comes before the move: otherwise a crash could leave path naming a file whose bytes
  // never reached the disk.
  if (!file.writeAll(bytes) || !file.sync() || !file.close() || !os::replaceFile(temporary, path)) {
    // Closing and removing may change errno, so the first failure's value is kept.
    const int err = errno;
    file.close();
    os::removeFile(temporary);
    errno = err;
    return false;
  }
  return syncDirectoryOf(path);
}

}  // namespace kvomail
