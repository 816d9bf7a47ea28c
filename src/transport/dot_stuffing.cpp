#include "transport/dot_stuffing.h"

#include <algorithm>

namespace kvo {

namespace {

constexpr std::string_view kLineThenDot = "\r\n.";

}  // namespace

size_t DotStuffer::feed(std::string_view input, std::string& out, size_t room) {
  size_t consumed = 0;
  while (consumed < input.size() && room > 0) {
    const std::string_view rest = input.substr(consumed);
    if (lineStart_ && rest[0] == '.' && !dotDoubled_) {
      out.push_back('.');
      --room;
      dotDoubled_ = true;
      continue;
    }
    size_t run = 0;
    if (lastCr_ && rest[0] == '\n') {
      // The CR LF spans two pieces; take the LF alone so the next byte is
      // seen at a line start.
      run = 1;
    } else {
      const std::string_view window = rest.substr(0, std::min(rest.size(), room));
      const size_t mark = window.find(kLineThenDot);
      run = mark == std::string_view::npos ? window.size() : mark + 2;
    }
    const std::string_view taken = rest.substr(0, run);
    out.append(taken);
    room -= run;
    consumed += run;
    dotDoubled_ = false;
    lineStart_ = taken.size() >= 2 ? taken.substr(taken.size() - 2) == "\r\n" : lastCr_ && taken[0] == '\n';
    lastCr_ = taken.back() == '\r';
  }
  return consumed;
}

std::string_view DotStuffer::ending() const { return lineStart_ ? ".\r\n" : "\r\n.\r\n"; }

size_t DotStuffer::stuffedSize(std::string_view text) {
  size_t size = text.size();
  for (size_t at = text.find(kLineThenDot); at != std::string_view::npos;
       at = text.find(kLineThenDot, at + 2)) {
    ++size;
  }
  const bool endsWithLine = text.size() >= 2 && text.substr(text.size() - 2) == "\r\n";
  return size + (endsWithLine ? 3 : 5);
}

std::string_view StuffedText::next(size_t max, std::string& scratch) {
  scratch.clear();
  while (scratch.size() < max && consumed_ < text_.size()) {
    consumed_ += stuffer_.feed(text_.substr(consumed_), scratch, max - scratch.size());
  }
  if (consumed_ == text_.size()) {
    const std::string_view ending = stuffer_.ending().substr(endingSent_);
    const std::string_view part = ending.substr(0, std::min(ending.size(), max - scratch.size()));
    scratch.append(part);
    endingSent_ += part.size();
  }
  return scratch;
}

StuffedPlan::StuffedPlan(const PlannedText& plan) : reader_(plan) {
  const PlannedText::Measure measure = plan.measure();
  size_ = measure.size + measure.lineStartDots + (measure.endsWithLineBreak ? 3 : 5);
}

std::string_view StuffedPlan::next(size_t max, std::string& scratch) {
  scratch.clear();
  while (scratch.size() < max && !textDone_) {
    if (pending_.empty()) {
      pending_ = reader_.next();
      if (pending_.empty()) {
        textDone_ = true;
        break;
      }
    }
    const size_t used = stuffer_.feed(pending_, scratch, max - scratch.size());
    pending_.remove_prefix(used);
  }
  if (textDone_) {
    const std::string_view ending = stuffer_.ending().substr(endingSent_);
    const std::string_view part = ending.substr(0, std::min(ending.size(), max - scratch.size()));
    scratch.append(part);
    endingSent_ += part.size();
  }
  started_ = started_ || !scratch.empty();
  return scratch;
}

}  // namespace kvo
