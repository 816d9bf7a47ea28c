#include "transport/dot_stuffing.h"

#include <algorithm>
#include <cstring>

#include "core/base64.h"
#include "core/quoted_printable.h"

namespace kvo {

namespace {

// Where the first CR or LF of text stands, looking at most at a short
// stretch (its length when there is none there): two memchr runs, where
// find_first_of would test each byte against the set. The stretch is short
// so that a text with only one kind of line end is not searched to its end
// for the other at every line.
size_t lineEndIn(std::string_view text) {
  constexpr size_t kStretch = 512;
  text = text.substr(0, kStretch);
  const void* cr = std::memchr(text.data(), '\r', text.size());
  const size_t crAt =
      cr != nullptr ? static_cast<size_t>(static_cast<const char*>(cr) - text.data()) : text.size();
  const void* lf = std::memchr(text.data(), '\n', crAt);
  return lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - text.data()) : crAt;
}

}  // namespace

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
    const size_t run = lineEndIn(window);
    out.append(window.substr(0, run));
    room -= run;
    consumed += run;
    lineStart_ = false;
  }
  return consumed;
}

std::string_view DotStuffer::ending() const { return lineStart_ ? ".\r\n" : "\r\n.\r\n"; }

void StuffedSize::add(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '\n' && skipLf_) {
      skipLf_ = false;
      ++at;
      continue;
    }
    skipLf_ = false;
    if (c == '\r' || c == '\n' || (lineStart_ && c == '.')) {
      size_ += 2;
      skipLf_ = c == '\r';
      lineStart_ = c != '.';
      ++at;
      continue;
    }
    const size_t stop = at + lineEndIn(text.substr(at));
    size_ += stop - at;
    at = stop;
    lineStart_ = false;
  }
}

void StuffedSize::addEncoded(size_t size, size_t lineStartDots, bool endsWithLineEnd) {
  if (size == 0) return;
  size_ += size + lineStartDots;
  skipLf_ = false;
  lineStart_ = endsWithLineEnd;
}

size_t DotStuffer::stuffedSize(std::string_view text) {
  StuffedSize size;
  size.add(text);
  return size.total();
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

StuffedPlan::StuffedPlan(const PlannedText& plan) : reader_(plan) {
  // Base64 holds no dot and ends with no line end; quoted-printable escapes
  // every bare CR and LF, so only its dots need counting.
  StuffedSize size;
  plan.forEachPiece([&](const PlannedText::Piece& piece) {
    switch (piece.kind) {
      case PlannedText::Piece::Kind::AsItIs:
        size.add(piece.text);
        break;
      case PlannedText::Piece::Kind::Base64:
        size.addEncoded(base64EncodedSize(piece.text.size()), 0, false);
        break;
      case PlannedText::Piece::Kind::QuotedPrintable: {
        const QuotedPrintableCount count =
            countQuotedPrintable(piece.text, piece.textMode, size.atLineStart());
        size.addEncoded(count.size, count.lineStartDots, piece.textMode && piece.text.ends_with("\r\n"));
        break;
      }
    }
  });
  size_ = size.total();
}

std::string_view StuffedPlan::next(size_t max, std::string& scratch) {
  scratch.clear();
  while (scratch.size() < max && (!textDone_ || stuffer_.hasPending())) {
    if (pending_.empty() && !textDone_) {
      pending_ = reader_.next();
      pendingIsBase64_ = reader_.lastWasBase64();
      textDone_ = pending_.empty();
    }
    if (pendingIsBase64_ && !pending_.empty() && !stuffer_.hasPending()) {
      // Base64 needs no stuffing: it goes out as it is.
      const std::string_view part = pending_.substr(0, max - scratch.size());
      scratch.append(part);
      pending_.remove_prefix(part.size());
      stuffer_.passedVerbatim();
      continue;
    }
    const size_t used = stuffer_.feed(pending_, scratch, max - scratch.size());
    pending_.remove_prefix(used);
  }
  if (textDone_ && !stuffer_.hasPending()) {
    const std::string_view ending = stuffer_.ending().substr(endingSent_);
    const std::string_view part = ending.substr(0, std::min(ending.size(), max - scratch.size()));
    scratch.append(part);
    endingSent_ += part.size();
  }
  return scratch;
}

}  // namespace kvo
