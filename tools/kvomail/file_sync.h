#pragma once
// Writing files so that a crash leaves either the old state or the new one, never a half.
#include <string>

namespace kvomail {

// Writes all of bytes to fd. False with errno set.
bool writeFully(int fd, const std::string& bytes);
// fsync of the directory that holds path, so a rename or a new name inside it is durable.
bool syncDirectoryOf(const std::string& path);
// Replaces path by bytes: a temporary file beside it, fsync, rename, fsync of the directory.
// mode applies to a new file. False with errno set; the old file is then untouched.
bool replaceFileAtomically(const std::string& path, const std::string& bytes, unsigned mode);

}  // namespace kvomail
