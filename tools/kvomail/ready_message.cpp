/*
 * Copies a message's header line by line without its Bcc fields and stops parsing at the first
 * blank line, so body text that looks like a Bcc field stays.
 */
#include "ready_message.h"

namespace kvomail {

namespace {

bool isBccField(std::string_view line) {
  constexpr std::string_view kName = "bcc";
  if (line.size() < kName.size()) return false;
  for (size_t i = 0; i < kName.size(); ++i) {
    const char c = line[i] >= 'A' && line[i] <= 'Z' ? static_cast<char>(line[i] - 'A' + 'a') : line[i];
    if (c != kName[i]) return false;
  }
  // Blanks may stand before the colon: "BCC :" matches, while "Bcc-Note:" stops at the '-' and
  // does not.
  size_t at = kName.size();
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return at < line.size() && line[at] == ':';
}

}  // namespace

std::string withoutBccFields(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  size_t at = 0;
  bool dropping = false;
  while (at < message.size()) {
    size_t end = message.find('\n', at);
    end = end == std::string_view::npos ? message.size() : end + 1;
    const std::string_view line = message.substr(at, end - at);
    if (line == "\n" || line == "\r\n") {
      out.append(message.substr(at));  // the body follows, untouched
      return out;
    }
    // A folded line follows the decision made for the field above it, so "Bcc: a," and its
    // continuation " b" both go.
    const bool continuation = line[0] == ' ' || line[0] == '\t';
    if (!continuation) dropping = isBccField(line);
    if (!dropping) out.append(line);
    at = end;
  }
  return out;
}

}  // namespace kvomail
