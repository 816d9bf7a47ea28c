#include "transport/ready_message_text.h"

#include <algorithm>

#include "transport/dot_stuffing.h"

namespace kvo {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kDot = ".";
constexpr std::string_view kEndMark = ".\r\n";
constexpr std::string_view kLineEndAndEndMark = "\r\n.\r\n";

}  // namespace

ReadyMessageText::ReadyMessageText(std::string_view text) : text_(text) {
  // The size comes from a dry run of the same filter, so the two never disagree.
  ReadyMessageText counter(*this);
  std::string scratch;
  for (std::string_view chunk = counter.next(1 << 16, scratch); !chunk.empty();
       chunk = counter.next(1 << 16, scratch)) {
    size_ += chunk.size();
  }
}

std::string_view ReadyMessageText::next(size_t max, std::string& scratch) {
  scratch.clear();
  while (scratch.size() < max) {
    if (!pending_.empty()) {
      const size_t part = std::min(pending_.size(), max - scratch.size());
      scratch.append(pending_.substr(0, part));
      pending_.remove_prefix(part);
      continue;
    }
    if (at_ == text_.size()) {
      if (endingQueued_) break;
      endingQueued_ = true;
      pending_ = lineStart_ ? kEndMark : kLineEndAndEndMark;
      continue;
    }
    const char c = text_[at_];
    if (lineStart_ && c == '.') {
      pending_ = kDot;  // the line's own dot follows as ordinary text
      lineStart_ = false;
      continue;
    }
    if (c == '\r' || c == '\n') {
      at_ += (c == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n') ? size_t{2} : size_t{1};
      pending_ = kLineEnd;
      lineStart_ = true;
      continue;
    }
    // Ordinary bytes and CR LF pairs go out as they are.
    const std::string_view window = text_.substr(at_, max - scratch.size());
    const std::string_view run = window.substr(0, verbatimRun(window));
    scratch.append(run);
    at_ += run.size();
    lineStart_ = run.ends_with(kLineEnd);
  }
  return scratch;
}

}  // namespace kvo
