#include "maildir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "file_sync.h"
#include "names.h"

namespace kvomail {

namespace {

bool makeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

// The digest in a Maildir name of ours ("..._<16 hex>.host[:2,flags]"), or "".
std::string digestIn(std::string_view name) {
  const size_t mark = name.find('_');
  if (mark == std::string_view::npos || mark + 17 >= name.size() || name[mark + 17] != '.') return {};
  const std::string_view digest = name.substr(mark + 1, 16);
  for (const char c : digest) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
  }
  return std::string(digest);
}

}  // namespace

std::string uidlDigest(std::string_view maildrop, std::string_view uidl) {
  // FNV-1a, 64 bits: a name, not a protection; a collision costs at worst one message skipped
  // that a later run without the state would fetch.
  uint64_t hash = 1469598103934665603ull;
  const auto feed = [&](std::string_view text) {
    for (const char c : text) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ull;
    }
  };
  feed(maildrop);
  feed(std::string_view("\n", 1));
  feed(uidl);
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string maildirName(int64_t seconds, int64_t microseconds, long pid, unsigned counter,
                        std::string_view digest, std::string_view host) {
  std::string shownHost;
  for (const char c : host) {
    if (c == '/') {
      shownHost += "\\057";
    } else if (c == ':') {
      shownHost += "\\072";
    } else {
      shownHost += c;
    }
  }
  return std::to_string(seconds) + ".M" + std::to_string(microseconds) + "P" + std::to_string(pid) + "Q" +
         std::to_string(counter) + "_" + std::string(digest) + "." + shownHost;
}

bool Maildir::open(const std::string& dir) {
  dir_ = dir;
  if (!makeDirectories(dir)) return false;
  for (const char* sub : {"tmp", "new", "cur"}) {
    if (!makeDirectory(joinPath(dir, sub))) return false;
  }
  char name[256] = {};
  host_ = gethostname(name, sizeof name - 1) == 0 && name[0] != '\0' ? name : "localhost";
  digests_.clear();
  for (const char* sub : {"new", "cur"}) {
    DIR* listing = opendir(joinPath(dir, sub).c_str());
    if (listing == nullptr) return false;
    while (const dirent* entry = readdir(listing)) {
      std::string digest = digestIn(entry->d_name);
      if (!digest.empty()) digests_.insert(std::move(digest));
    }
    closedir(listing);
  }
  return true;
}

bool Maildir::deliver(const std::string& bytes, const std::string& digest, std::string& path) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::string name =
      maildirName(now.tv_sec, now.tv_nsec / 1000, static_cast<long>(getpid()), ++counter_, digest, host_);
  const std::string temporary = joinPath(joinPath(dir_, "tmp"), name);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (!writeFully(fd, bytes) || fsync(fd) != 0) {
    const int err = errno;
    close(fd);
    unlink(temporary.c_str());
    errno = err;
    return false;
  }
  if (close(fd) != 0) {
    const int err = errno;
    unlink(temporary.c_str());
    errno = err;
    return false;
  }
  path = joinPath(joinPath(dir_, "new"), name);
  // link() never replaces: a name taken by another deliverer is an error, not a lost message.
  if (link(temporary.c_str(), path.c_str()) != 0) {
    const int err = errno;
    unlink(temporary.c_str());
    errno = err;
    return false;
  }
  unlink(temporary.c_str());
  if (!syncDirectoryOf(path)) return false;
  digests_.insert(digest);
  return true;
}

}  // namespace kvomail
