#pragma once
// File names that come from messages and servers, and saving without overwriting.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kvomail {

// A name that is safe to create inside a directory: no '/' or '\', no control characters, no
// leading dots (so never "." or ".." and no hidden files), no characters other systems refuse,
// at most 200 bytes with the extension kept. An unusable proposal gives the fallback.
std::string safeFileName(std::string_view proposed, std::string_view fallback);

// "name.ext" -> "name-3.ext" for n = 3; n = 0 gives the name itself.
std::string numberedName(const std::string& name, unsigned n);

// Creates dir and its missing parents (mode 0755 before umask). False with errno set on failure.
bool makeDirectories(const std::string& dir);

std::string joinPath(const std::string& dir, const std::string& name);

// Saves under dir/name, or under the first numbered name that does not exist yet; save must
// refuse to replace an existing file. Returns save's result code and the path written.
int32_t saveWithoutOverwriting(const std::string& dir, const std::string& name,
                               const std::function<int32_t(const std::string&)>& save, std::string& path);

}  // namespace kvomail
