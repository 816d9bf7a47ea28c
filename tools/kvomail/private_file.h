#pragma once
// Files that hold settings or secrets: they must belong to the user and not be writable by group or
// others, and one that holds a secret must not be readable by them either (as ssh treats its keys).
#include <cstddef>
#include <string>

namespace kvomail {

enum class PrivateFileResult { Ok, Missing, Refused };

// Reads at most maxBytes of path into content after checking the file it opened (so a file swapped
// in after the check is never read). secret: the file holds a secret; holdsSecret, when given, is
// asked after reading (a configuration file holds one only when it has an inline password).
// On Missing or Refused, error is one line that names the file and why (and err the OS error, or 0).
PrivateFileResult readPrivateFile(const std::string& path, bool secret, std::string& content,
                                  std::string& error, int& err,
                                  bool (*holdsSecret)(const std::string&) = nullptr,
                                  size_t maxBytes = size_t{1} << 20);

// Whether a file of this owner and mode may be used; error says why not. (Split out for tests.)
bool acceptableOwnerAndMode(const std::string& path, unsigned owner, unsigned me, unsigned mode, bool secret,
                            std::string& error);

// Wipes a string's bytes before it goes.
void wipe(std::string& text);

}  // namespace kvomail
