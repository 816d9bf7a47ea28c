#pragma once
// What "fetch --new" remembers per maildrop: the UIDLs already stored, one a line, and while an mbox
// append is under way the mbox's length before it (a line "@mbox LENGTH PATH"; a UIDL never holds a
// space, so the two kinds of line cannot be confused). The file is replaced atomically.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "os.h"

namespace kvomail {

struct PendingAppend {
  uint64_t length = 0;
  std::string path;
};

struct FetchState {
  std::set<std::string> seen;
  std::optional<PendingAppend> pending;
};

// Lines that read as neither are ignored (a newer version's, or damage); false when none reads.
void parseFetchState(std::string_view text, FetchState& out);
std::string fetchStateText(const FetchState& state);

// NAME.uidl in the tool's state folder ($XDG_STATE_HOME/kvomail, ~/.local/state/kvomail, or
// %LOCALAPPDATA%\kvomail\state on Windows); "" without one.
std::string fetchStatePath(const std::string& name);

// Holds an exclusive lock beside the state file for as long as it lives, so that two runs for one
// maildrop never fetch the same message at once.
class FetchStateLock {
 public:
  FetchStateLock() = default;
  FetchStateLock(const FetchStateLock&) = delete;
  FetchStateLock& operator=(const FetchStateLock&) = delete;
  // False with errno set (EWOULDBLOCK: another run holds it).
  bool acquire(const std::string& statePath);

 private:
  os::File file_;
};

// A missing file is an empty state. False with errno set.
bool loadFetchState(const std::string& path, FetchState& out);
// Creates the directory when needed and replaces the file atomically. False with errno set.
bool saveFetchState(const std::string& path, const FetchState& state);

}  // namespace kvomail
