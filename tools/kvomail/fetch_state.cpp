#include "fetch_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "file_sync.h"
#include "message_bytes.h"
#include "names.h"
#include "options.h"

namespace kvomail {

void parseFetchState(std::string_view text, FetchState& out) {
  out = FetchState{};
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.substr(0, 6) == "@mbox ") {
      const std::string_view rest = line.substr(6);
      const size_t space = rest.find(' ');
      uint64_t length = 0;
      if (space != std::string_view::npos && parseNumber(rest.substr(0, space), 0, UINT64_MAX / 2, length))
        out.pending = PendingAppend{length, std::string(rest.substr(space + 1))};
      continue;
    }
    if (line.find(' ') == std::string_view::npos) out.seen.emplace(line);
  }
}

std::string fetchStateText(const FetchState& state) {
  std::string text;
  for (const auto& uidl : state.seen) text += uidl + "\n";
  if (state.pending)
    text += "@mbox " + std::to_string(state.pending->length) + " " + state.pending->path + "\n";
  return text;
}

std::string fetchStatePath(const std::string& name) {
  std::string base;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = std::string(home) + "/.local/state";
  } else {
    return {};
  }
  return base + "/kvomail/" + safeFileName(name, "account") + ".uidl";
}

FetchStateLock::~FetchStateLock() {
  if (fd_ >= 0) close(fd_);
}

bool FetchStateLock::acquire(const std::string& statePath) {
  const size_t slash = statePath.rfind('/');
  if (slash != std::string::npos && slash > 0 && !makeDirectories(statePath.substr(0, slash))) return false;
  fd_ = open((statePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd_ < 0) return false;
  return flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

bool loadFetchState(const std::string& path, FetchState& out) {
  std::string text;
  if (!readInput(path, text)) {
    if (errno != ENOENT) return false;
    text.clear();
  }
  parseFetchState(text, out);
  return true;
}

bool saveFetchState(const std::string& path, const FetchState& state) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !makeDirectories(path.substr(0, slash))) return false;
  return replaceFileAtomically(path, fetchStateText(state), 0600);
}

}  // namespace kvomail
