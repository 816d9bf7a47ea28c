#include "mbox.h"

#include <cerrno>
#include <cstdio>

namespace kvomail {

namespace {

bool isFromLine(std::string_view line) {
  size_t at = 0;
  while (at < line.size() && line[at] == '>') ++at;
  return line.substr(at, 5) == "From ";
}

// "Sat Dec 25 18:30:00 2026", as the From line has it.
std::string asctimeUtc(std::time_t when) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm parts = os::utcParts(when);
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", kDays[parts.tm_wday % 7],
                kMonths[parts.tm_mon % 12], parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                parts.tm_year + 1900);
  return text;
}

}  // namespace

std::string mboxrdEntry(std::string_view text, std::string_view sender, std::time_t when) {
  std::string entry = "From ";
  // The From line is one line of words: a sender with a space or a line end would break it.
  std::string shownSender;
  for (const char c : sender) shownSender += static_cast<unsigned char>(c) <= ' ' ? '_' : c;
  entry += shownSender.empty() ? "MAILER-DAEMON" : shownSender;
  entry += " " + asctimeUtc(when) + "\n";
  entry.reserve(entry.size() + text.size() + text.size() / 64 + 2);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(at, end - at);
    if (isFromLine(line)) entry += '>';
    entry.append(line);
    at = end;
  }
  if (!text.empty() && text.back() != '\n') entry += '\n';
  entry += '\n';
  return entry;
}

// Closing the file releases the lock.
bool Mbox::open(const std::string& path) {
  if (!file_.openToAppend(path, 0600)) return false;
  if (!file_.isRegular()) {
    errno = EINVAL;
    return false;
  }
  return file_.lockForWriting();
}

bool Mbox::length(uint64_t& out) const { return file_.size(out); }

bool Mbox::truncateTo(uint64_t length) { return file_.truncate(length); }

bool Mbox::append(const std::string& entry) {
  uint64_t before = 0;
  if (!length(before)) return false;
  if (!file_.writeAll(entry) || !file_.sync()) {
    const int err = errno;
    truncateTo(before);
    errno = err;
    return false;
  }
  return true;
}

}  // namespace kvomail
