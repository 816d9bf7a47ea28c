#pragma once
// Files that only this user may read: the dialogs' temporary copies of
// attachments and enclosed messages.
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_io.h"

namespace kvo::platform {

// Makes a new directory with a fresh name inside parent, mode 0700; its
// path, or none when it cannot be made.
std::optional<std::string> makePrivateDirectory(const std::string& parent, std::string_view prefix);

bool directoryExists(const char* path);
// Removes an empty directory.
bool removeDirectory(const char* path);

// Creates path as a new file (never an existing one, never through a
// symbolic link), mode 0600, and writes data. Exists when the name is taken;
// a failed write removes the file again.
FileResult createPrivateFile(const char* path, std::string_view data);

}  // namespace kvo::platform
