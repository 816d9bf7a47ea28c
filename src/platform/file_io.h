#pragma once
// Whole-file reading and writing, the only file access the library needs.
#include <string>
#include <string_view>

namespace kvo::platform {

enum class FileResult { Ok, OpenFailed, ReadFailed, WriteFailed, Exists };

// Reads the whole file into contents (replacing it).
FileResult readWholeFile(const char* path, std::string& contents);

// Creates path and writes data. With replace the file is truncated when it
// exists; without it an existing file is left alone (Exists). A failed write
// leaves what was written.
FileResult writeWholeFile(const char* path, std::string_view data, bool replace);

bool removeFile(const char* path);

// $TMPDIR, or /tmp when it is unset or empty.
std::string temporaryDirectory();

}  // namespace kvo::platform
