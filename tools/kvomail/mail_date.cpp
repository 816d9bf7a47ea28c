#include "mail_date.h"

#include <cstdio>

namespace kvomail {

namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}
  void skipSpace() {
    for (;;) {
      while (at_ < text_.size() &&
             (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' || text_[at_] == '\n'))
        ++at_;
      if (at_ < text_.size() && text_[at_] == '(') {  // a comment
        int depth = 0;
        for (; at_ < text_.size(); ++at_) {
          if (text_[at_] == '(') ++depth;
          if (text_[at_] == ')' && --depth == 0) {
            ++at_;
            break;
          }
        }
        continue;
      }
      return;
    }
  }
  bool number(int& out, size_t minDigits, size_t maxDigits) {
    skipSpace();
    size_t digits = 0;
    out = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9' && digits < maxDigits) {
      out = out * 10 + (text_[at_++] - '0');
      ++digits;
    }
    return digits >= minDigits;
  }
  std::string word() {
    skipSpace();
    std::string out;
    while (at_ < text_.size() &&
           ((text_[at_] >= 'A' && text_[at_] <= 'Z') || (text_[at_] >= 'a' && text_[at_] <= 'z')))
      out += static_cast<char>(text_[at_++] | 0x20);
    return out;
  }
  bool take(char c) {
    skipSpace();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  char peek() {
    skipSpace();
    return at_ < text_.size() ? text_[at_] : '\0';
  }
  void advance() { ++at_; }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

int monthNumber(const std::string& name) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  for (int i = 0; i < 12; ++i) {
    if (name == kMonths[i]) return i + 1;
  }
  return 0;
}

bool zoneMinutes(Scanner& in, int& minutes) {
  const char sign = in.peek();
  if (sign == '+' || sign == '-') {
    in.advance();
    int hhmm = 0;
    if (!in.number(hhmm, 4, 4) || hhmm % 100 >= 60) return false;
    minutes = (hhmm / 100 * 60 + hhmm % 100) * (sign == '-' ? -1 : 1);
    return true;
  }
  const std::string name = in.word();
  static const struct {
    const char* name;
    int hours;
  } kZones[] = {{"ut", 0},   {"utc", 0},  {"gmt", 0},  {"z", 0},    {"est", -5}, {"edt", -4},
                {"cst", -6}, {"cdt", -5}, {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7}};
  for (const auto& zone : kZones) {
    if (name == zone.name) {
      minutes = zone.hours * 60;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string isoDate(std::string_view date) {
  Scanner in(date);
  if (in.peek() < '0' || in.peek() > '9') {
    in.word();  // the day of the week, checked by nobody
    in.take(',');
  }
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, zone = 0;
  if (!in.number(day, 1, 2)) return {};
  const int month = monthNumber(in.word());
  if (month == 0 || !in.number(year, 2, 4)) return {};
  if (year < 50) {
    year += 2000;
  } else if (year < 1000) {
    year += 1900;
  }
  if (!in.number(hour, 1, 2) || !in.take(':') || !in.number(minute, 2, 2)) return {};
  if (in.take(':') && !in.number(second, 2, 2)) return {};
  if (!zoneMinutes(in, zone)) return {};
  if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return {};
  char text[40];
  const int offset = zone < 0 ? -zone : zone;
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", year, month, day, hour, minute,
                second, zone < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

}  // namespace kvomail
