#include "maildir.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "file_sync.h"
#include "names.h"
#include "os.h"

namespace kvomail {

namespace {

bool makeDirectory(const std::string& path) {
  if (os::makeDirectory(path, 0700)) return true;
  if (errno != EEXIST) return false;
  if (!os::isDirectory(path)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

// The digest in a Maildir name of ours ("..._<16 hex>.host[:2,flags]", "!2,flags" on Windows), or "".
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
    // Octal escapes, as other Maildir writers make them; '\\' cannot be in a Windows name.
    const char escape = os::kWindows ? '!' : '\\';
    if (c == '/') {
      shownHost += escape + std::string("057");
    } else if (c == ':') {
      shownHost += escape + std::string("072");
    } else if (os::kWindows && c == '\\') {
      shownHost += "!134";
    } else if (os::kWindows && c == '!') {
      shownHost += "!041";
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
  host_ = os::hostName();
  digests_.clear();
  std::vector<std::string> names;
  for (const char* sub : {"new", "cur"}) {
    if (!os::listDirectory(joinPath(dir, sub), names)) return false;
    for (const auto& name : names) {
      std::string digest = digestIn(name);
      if (!digest.empty()) digests_.insert(std::move(digest));
    }
  }
  return true;
}

bool Maildir::deliver(const std::string& bytes, const std::string& digest, std::string& path) {
  int64_t seconds = 0;
  int64_t microseconds = 0;
  os::realTime(seconds, microseconds);
  const std::string name = maildirName(seconds, microseconds, os::processId(), ++counter_, digest, host_);
  const std::string temporary = joinPath(joinPath(dir_, "tmp"), name);
  os::File file;
  if (!file.createNew(temporary, 0600)) return false;
  path = joinPath(joinPath(dir_, "new"), name);
  // The move never replaces: a name taken by another deliverer is an error, not a lost message.
  if (!file.writeAll(bytes) || !file.sync() || !file.close() || !os::moveWithoutReplacing(temporary, path)) {
    const int err = errno;
    file.close();
    os::removeFile(temporary);
    errno = err;
    return false;
  }
  if (!syncDirectoryOf(path)) return false;
  digests_.insert(digest);
  return true;
}

}  // namespace kvomail
