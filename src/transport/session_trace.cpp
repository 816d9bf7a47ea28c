/*
 * Splits protocol traffic into lines and hands them to the trace callback with credentials hidden.
 * The calls share challenged_: received() sets it from a reply's first line, and the next sent()
 * reads it to decide whether the outgoing text is an answer to hide. Each reply must therefore be
 * passed in before the command that follows it, even while no callback is set.
 */
#include "transport/session_trace.h"

#include <limits>

#include "core/ascii.h"

namespace kvo {

namespace {

constexpr std::string_view kHidden = "<hidden>";

// The strict size test keeps word.size() a valid index, so a bare "PASS" does not match, nor does
// "PASSX y".
bool startsWithWord(std::string_view line, std::string_view word) {
  return line.size() > word.size() && equalsIgnoringCase(line.substr(0, word.size()), word) &&
         line[word.size()] == ' ';
}

// Calls f with each line of text, without its CR LF (or LF).
template <class F>
void forEachLine(std::string_view text, F&& f) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!f(line)) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

bool isChallenge(std::string_view line) {
  return line.substr(0, 3) == "334" || line == "+" || line.substr(0, 2) == "+ ";
}

std::string redactedCommand(std::string_view line, bool afterChallenge) {
  if (afterChallenge) return std::string(kHidden);
  if (startsWithWord(line, "PASS")) return std::string(line.substr(0, 5)) + std::string(kHidden);
  if (startsWithWord(line, "AUTH")) {
    // AUTH MECHANISM [initial-response]: the mechanism stays readable.
    const size_t mechanismEnd = line.find(' ', 5);
    // For "AUTH PLAIN abc" the second space is at 10, so "AUTH PLAIN " is kept and abc hidden;
    // without a second space there is nothing to hide.
    if (mechanismEnd != std::string_view::npos)
      return std::string(line.substr(0, mechanismEnd + 1)) + std::string(kHidden);
  }
  if (startsWithWord(line, "APOP")) {
    const size_t nameEnd = line.find(' ', 5);
    if (nameEnd != std::string_view::npos)
      return std::string(line.substr(0, nameEnd + 1)) + std::string(kHidden);
  }
  return std::string(line);
}

void SessionTrace::emit(int32_t direction, std::string_view line) const {
  // The view need not end in a null, hence the copy; its length is capped so that the cast to
  // int32_t cannot overflow.
  const std::string copy(line.substr(0, std::min<size_t>(line.size(), std::numeric_limits<int32_t>::max())));
  callback_(value_, direction, copy.c_str(), static_cast<int32_t>(copy.size()));
}

void SessionTrace::sent(std::string_view text) {
  if (callback_ == nullptr) return;
  const bool challenged = challenged_;
  forEachLine(text, [&](std::string_view line) {
    emit(TRACE_DIRECTION_SENT, redactedCommand(line, challenged));
    return true;
  });
}

void SessionTrace::sentText(size_t size) {
  challenged_ = false;
  if (callback_ == nullptr) return;
  emit(TRACE_DIRECTION_SENT, "(message text, " + std::to_string(size) + " bytes)");
}

void SessionTrace::received(std::string_view reply) {
  bool challenge = false;
  size_t lines = 0;
  size_t summarised = 0;
  forEachLine(reply, [&](std::string_view line) {
    if (lines == 0) challenge = isChallenge(line);
    ++lines;
    // Without a callback only the first line matters, for challenged_, so the walk stops at the
    // second.
    if (callback_ == nullptr) return lines == 1;
    if (lines <= kMaxReplyLines) {
      emit(TRACE_DIRECTION_RECEIVED, line);
    } else {
      // Adds back the CR LF that forEachLine cut off.
      summarised += line.size() + 2;
    }
    return true;
  });
  // A reply of 250 lines gives 100 calls and then one reading "(150 more lines, ...".
  if (callback_ != nullptr && lines > kMaxReplyLines) {
    emit(TRACE_DIRECTION_RECEIVED, "(" + std::to_string(lines - kMaxReplyLines) + " more lines, " +
                                       std::to_string(summarised) + " bytes)");
  }
  challenged_ = challenge;
}

}  // namespace kvo
