#include "transport/dot_stuffing.h"

#include <algorithm>

namespace kvo {

void DotStuffer::putPair(char first, char second, std::string& out, size_t& room) {
  out.push_back(first);
  --room;
  if (room == 0) {
    pending_ = second;
    return;
  }
  out.push_back(second);
  --room;
}

size_t DotStuffer::feed(std::string_view input, std::string& out, size_t room) {
  if (pending_ != '\0' && room > 0) {
    out.push_back(pending_);
    pending_ = '\0';
    --room;
  }
  size_t consumed = 0;
  while (consumed < input.size() && room > 0 && pending_ == '\0') {
    const char c = input[consumed];
    if (c == '\n' && skipLf_) {
      skipLf_ = false;
      ++consumed;
      continue;
    }
    skipLf_ = false;
    if (c == '\r' || c == '\n') {
      putPair('\r', '\n', out, room);
      skipLf_ = c == '\r';
      lineStart_ = true;
      ++consumed;
      continue;
    }
    if (lineStart_ && c == '.') {
      putPair('.', '.', out, room);
      lineStart_ = false;
      ++consumed;
      continue;
    }
    // A run of bytes up to the next line end goes out as it is.
    const std::string_view window = input.substr(consumed, std::min(room, input.size() - consumed));
    const size_t run = std::min(window.find_first_of("\r\n"), window.size());
    out.append(window.substr(0, run));
    room -= run;
    consumed += run;
    lineStart_ = false;
  }
  return consumed;
}

std::string_view DotStuffer::ending() const { return lineStart_ ? ".\r\n" : "\r\n.\r\n"; }

size_t DotStuffer::stuffedSize(std::string_view text) {
  size_t size = 0;
  bool skipLf = false;
  bool lineStart = false;
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '\n' && skipLf) {
      skipLf = false;
      ++at;
      continue;
    }
    skipLf = false;
    if (c == '\r' || c == '\n' || (lineStart && c == '.')) {
      size += 2;
      skipLf = c == '\r';
      lineStart = c != '.';
      ++at;
      continue;
    }
    const size_t stop = std::min(text.find_first_of("\r\n", at), text.size());
    size += stop - at;
    at = stop;
    lineStart = false;
  }
  return size + (lineStart ? 3 : 5);
}

std::string_view StuffedText::next(size_t max, std::string& scratch) {
  scratch.clear();
  while (scratch.size() < max && (consumed_ < text_.size() || stuffer_.hasPending())) {
    consumed_ += stuffer_.feed(text_.substr(consumed_), scratch, max - scratch.size());
  }
  if (consumed_ == text_.size() && !stuffer_.hasPending()) {
    const std::string_view ending = stuffer_.ending().substr(endingSent_);
    const std::string_view part = ending.substr(0, std::min(ending.size(), max - scratch.size()));
    scratch.append(part);
    endingSent_ += part.size();
  }
  return scratch;
}

}  // namespace kvo
