/*
 * Turns a maildrop's fetch state into lines of text and back, and keeps that text on disk. Loading
 * and saving take no lock themselves, so FetchStateLock is to be held across both. A save rewrites
 * the whole state, never a part of it.
 */
#include "fetch_state.h"

#include <cerrno>

#include "file_sync.h"
#include "message_bytes.h"
#include "names.h"
#include "options.h"
#include "os.h"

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
      // Only the first space splits the line, so the path may hold spaces: "@mbox 120 /a b" gives
      // length 120 and path "/a b".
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
  const std::string dir = os::stateDirectory();
  return dir.empty() ? dir : joinPath(dir, safeFileName(name, "account") + ".uidl");
}

bool FetchStateLock::acquire(const std::string& statePath) {
  if (!makeDirectories(directoryOf(statePath))) return false;
  // The lock sits on a file of its own because a save replaces the state file, and a lock on the
  // replaced one would not keep other runs out.
  return file_.openOrCreate(statePath + ".lock", 0600) && file_.tryLock();
}

bool loadFetchState(const std::string& path, FetchState& out) {
  std::string text;
  if (!readInput(path, text)) {
    // Other failures must not pass for an empty state, or stored messages would count as new.
    if (errno != ENOENT) return false;
    text.clear();
  }
  parseFetchState(text, out);
  return true;
}

bool saveFetchState(const std::string& path, const FetchState& state) {
  if (!makeDirectories(directoryOf(path))) return false;
  return replaceFileAtomically(path, fetchStateText(state), 0600);
}

}  // namespace kvomail
