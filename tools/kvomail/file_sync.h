#pragma once
// Writing files so that a crash leaves either the old state or the new one, never a half.
#include <string>

namespace kvomail {

// The folder that holds path ("." for a bare name).
std::string directoryOf(const std::string& path);
// Makes a rename or a new name inside the folder that holds path durable.
bool syncDirectoryOf(const std::string& path);
// Replaces path by bytes: a temporary file beside it, flushed to disk, moved over path, and the
// folder synced. mode applies to a new file. False with errno set; the old file is then untouched.
bool replaceFileAtomically(const std::string& path, const std::string& bytes, unsigned mode);

}  // namespace kvomail
