#pragma once
// Pieces shared by the fuzz targets: a private scratch directory, the string
// output rule checked on every getter, and a way to stop on a broken property
// so that libFuzzer records the input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kvo_email.h"

namespace kvo::fuzz {

// Aborts with a message: libFuzzer saves the input as a finding.
[[noreturn]] inline void broken(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

inline void check(bool holds, const char* what) {
  if (!holds) broken(what);
}

// One directory per process, removed by nobody: its few files are rewritten
// on every input.
inline const std::string& scratchDir() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string path = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kvo-fuzz-" +
                       std::to_string(::getpid());
    std::string command = "mkdir -p '" + path + "'";
    if (std::system(command.c_str()) != 0) broken("cannot make the scratch directory");
    return path;
  }();
  return dir;
}

inline std::string scratchFile(const char* name) { return scratchDir() + "/" + name; }

inline bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

// Runs a getter that follows the string output rule twice: for the size, then
// with a buffer of exactly that size, which must then hold the whole value.
// Only a getter that edits the value while it copies (removing backslashes)
// may copy less than the size it asked for: exact false.
template <class Getter>
std::string readString(Getter&& getter, bool exact = true) {
  int32_t length = 0;
  if (getter(nullptr, &length) != EMAIL_SUCCESS) return {};
  const int32_t needed = length;
  check(needed >= 1, "without a buffer the size needed is reported");
  std::string buffer(static_cast<size_t>(needed), '\x7f');
  length = needed;
  check(getter(buffer.data(), &length) == EMAIL_SUCCESS, "the second call succeeds as the first did");
  check(exact ? length == needed - 1 : length >= 0 && length <= needed - 1,
        "a buffer of the size asked for takes the whole value");
  check(buffer[static_cast<size_t>(length)] == '\0', "the value ends with NUL");
  buffer.resize(static_cast<size_t>(length));
  return buffer;
}

}  // namespace kvo::fuzz
