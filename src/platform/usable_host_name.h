#pragma once
// What the platform's name lookups must return before the library uses a name.

namespace kvo::platform {

// The name goes verbatim into a protocol command line and a header; a name
// with spaces or control bytes would end or split that line.
inline bool isUsableHostName(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  for (const char* p = name; *p != '\0'; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte <= 32 || byte >= 127) return false;
  }
  return true;
}

}  // namespace kvo::platform
