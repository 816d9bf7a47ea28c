#pragma once
// Whole-file reading and writing, the only file access the library needs.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kvo::platform {

enum class FileResult { Ok, OpenFailed, ReadFailed, WriteFailed, Exists };

// Reads the whole file into contents (replacing it). Only a regular file is
// read (ReadFailed otherwise); it is opened without blocking, so a FIFO or a
// device is refused instead of waiting for a writer.
FileResult readWholeFile(const char* path, std::string& contents);

// A file's bytes in a block of their size.
struct FileBytes {
  std::unique_ptr<char[]> data;
  size_t size = 0;
};
// The same into a block that is not filled before it is read into (a string
// is), read with one call for a file that holds still while it is read.
FileResult readWholeFile(const char* path, FileBytes& bytes);

// Writes data as the file path (output_file.h): in place only once whole.
// With replace an existing file is replaced; without it an existing path is
// left alone (Exists).
FileResult writeWholeFile(const char* path, std::string_view data, bool replace);

bool removeFile(const char* path);

// $TMPDIR, or /tmp when it is unset or empty.
std::string temporaryDirectory();

}  // namespace kvo::platform
