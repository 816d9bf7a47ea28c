#pragma once
// Delivery into an mbox file in the mboxrd form: each message begins with a "From " line, every line
// of it that reads ">*From " gets one more '>', and an empty line ends it. Appends hold an fcntl
// write lock for as long as the file is open, as other mail programs expect (LockFileEx on Windows).
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "os.h"

namespace kvomail {

// The entry for one message with LF line ends: the From line (sender, the date in UTC in the
// asctime form), the quoted text, a line end if the text lacks one, and the empty line.
std::string mboxrdEntry(std::string_view text, std::string_view sender, std::time_t when);

class Mbox {
 public:
  Mbox() = default;
  Mbox(const Mbox&) = delete;
  Mbox& operator=(const Mbox&) = delete;

  // Opens (creating it, mode 0600) and locks path. False with errno set.
  bool open(const std::string& path);
  // The file's length now. False with errno set.
  bool length(uint64_t& out) const;
  // Cuts the file back to length (an append that did not finish). False with errno set.
  bool truncateTo(uint64_t length);
  // Appends entry and flushes it to disk; on failure cuts the file back to where it was.
  bool append(const std::string& entry);

 private:
  os::File file_;
};

}  // namespace kvomail
