#pragma once
// The few POSIX calls of the tool, given their Windows meaning: included by
// the files that use them, it does nothing on POSIX systems.
#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstddef>

// Files are read as bytes (no CR LF translation) and not inherited.
#ifndef O_CLOEXEC
#define O_CLOEXEC (O_BINARY | O_NOINHERIT)
#endif

// Windows has no symbolic links that stat would follow differently here.
inline int lstat(const char* path, struct stat* info) { return stat(path, info); }
// Directories get the default ACL of their parent; there are no mode bits.
inline int mkdir(const char* path, int /*mode*/) { return _mkdir(path); }
// Not optimised away, as SecureZeroMemory.
void explicit_bzero(void* block, size_t size);
#ifdef _WIN64
// The C run-time counts in unsigned int; reads here are of small buffers.
inline int read(int fd, void* buffer, size_t size) {
  return _read(fd, buffer, size > 0x7fffffffu ? 0x7fffffffu : static_cast<unsigned>(size));
}
#endif

namespace kvomail {

// Binary standard streams, UTF-8 console output and a Ctrl-C handler that
// puts the console back: called once at the start of main.
void prepareWindowsConsole();

// Shows prompt on the console and reads one line without echo into buffer;
// false when there is no console or the line did not end.
bool readConsoleLineWithoutEcho(const char* prompt, char* buffer, size_t capacity, size_t& length);

}  // namespace kvomail
#endif
