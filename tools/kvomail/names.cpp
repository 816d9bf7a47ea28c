#include "names.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kvo_email.h"
#include "os.h"

namespace kvomail {

namespace {

constexpr size_t kMaxNameBytes = 200;
constexpr size_t kMaxExtensionBytes = 16;

// Where the extension starts ("report.pdf" -> 6), or npos. A leading dot is no extension.
size_t extensionStart(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kMaxExtensionBytes) {
    return std::string_view::npos;
  }
  return dot;
}

}  // namespace

std::string safeFileName(std::string_view proposed, std::string_view fallback) {
  std::string name;
  name.reserve(proposed.size());
  for (const char ch : proposed) {
    const auto c = static_cast<unsigned char>(ch);
    const bool refused = c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", ch) != nullptr;
    name += refused ? '_' : ch;
  }
  const size_t first = name.find_first_not_of(". ");
  if (first == std::string::npos) return std::string(fallback);
  name.erase(0, first);
  name.erase(name.find_last_not_of(". ") + 1);

  if (name.size() > kMaxNameBytes) {
    const size_t dot = extensionStart(name);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    size_t keep = kMaxNameBytes - extension.size();
    // Do not cut a UTF-8 sequence in two.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    name = name.substr(0, keep) + extension;
  }
  return name;
}

std::string numberedName(const std::string& name, unsigned n) {
  if (n == 0) return name;
  const size_t dot = extensionStart(name);
  const std::string suffix = "-" + std::to_string(n);
  if (dot == std::string::npos) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

bool makeDirectories(const std::string& dir) {
  if (dir.empty()) {
    errno = ENOENT;
    return false;
  }
  // The root ("/", "C:\", "\\server\share\") is there or not; it is never made.
  for (size_t pos = std::max<size_t>(os::rootLength(dir), 1); pos <= dir.size(); ++pos) {
    if (pos != dir.size() && !os::isSeparator(dir[pos])) continue;
    if (os::isSeparator(dir[pos - 1])) continue;  // "a//b"
    const std::string prefix = dir.substr(0, pos);
    if (os::makeDirectory(prefix, 0755)) continue;
    if (errno != EEXIST && !(errno == EACCES && os::isDirectory(prefix))) return false;
    if (!os::isDirectory(prefix)) {
      errno = ENOTDIR;
      return false;
    }
  }
  return true;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (os::isSeparator(dir.back())) return dir + name;
  return dir + "/" + name;
}

int32_t saveWithoutOverwriting(const std::string& dir, const std::string& name,
                               const std::function<int32_t(const std::string&)>& save, std::string& path) {
  constexpr unsigned kMaxTries = 10000;
  for (unsigned n = 0; n < kMaxTries; ++n) {
    path = joinPath(dir, numberedName(name, n));
    // A dangling symbolic link counts as taken too.
    if (os::exists(path)) continue;
    // The save itself creates the file exclusively, so a file that appears meanwhile is not replaced.
    return save(path);
  }
  return EMAIL_ERR_FAILED;
}

}  // namespace kvomail
