#pragma once
// Delivery into a Maildir: the message is written into tmp/, flushed to disk and renamed into new/,
// so a reader never sees a partial message. Its unique name carries a digest of the message's
// UIDL, so a message stored by a run that was killed before it recorded the UIDL is recognised.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace kvomail {

// 16 hex digits naming a message of one maildrop: the maildrop's name and the UIDL hashed together.
std::string uidlDigest(std::string_view maildrop, std::string_view uidl);

// TIME.M<usec>P<pid>Q<n>_<digest>.HOST, the host with '/' and ':' written as \057 and \072 (on
// Windows, where '\' separates names and '!' stands for ':', as !057 and !072, and '\' and '!' as
// !134 and !041).
std::string maildirName(int64_t seconds, int64_t microseconds, long pid, unsigned counter,
                        std::string_view digest, std::string_view host);

class Maildir {
 public:
  // Creates dir and its cur/, new/ and tmp/ as needed (mode 0700) and notes the digests already
  // stored in new/ and cur/. False with errno set.
  bool open(const std::string& dir);
  bool holds(const std::string& digest) const { return digests_.count(digest) != 0; }
  // False with errno set; path receives where the message now is.
  bool deliver(const std::string& bytes, const std::string& digest, std::string& path);

 private:
  std::string dir_;
  std::string host_;
  unsigned counter_ = 0;
  std::set<std::string> digests_;
};

}  // namespace kvomail
