/*
 * Rewrites message text into the form the SMTP data phase sends, a bounded number of bytes at a
 * time, and counts its size beforehand. DotStuffer::feed does the rewriting and remembers across
 * calls where a line or a two-byte pair was cut, while verbatimRun lets it copy whole stretches.
 * StuffedSize repeats feed's rules without output, so the two must change together or size() no
 * longer matches the bytes sent. StuffedText feeds one string and StuffedPlan the chunks of a
 * reader; both add the ending after the last input.
 */
#include "transport/dot_stuffing.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/base64.h"
#include "core/quoted_printable.h"

namespace kvo {

size_t verbatimRun(std::string_view text) {
  const char* const data = text.data();
  const size_t size = text.size();
  size_t at = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i dot = _mm_set1_epi8('.');
  // Whether the byte before the block is a CR or an LF (the first byte is ordinary).
  unsigned before = 0;
  unsigned beforeLf = 0;
  // The bound is strict because data[at + 16] is read below, to see whether a CR in the block's
  // last byte has its LF. The loop after this one takes the remaining bytes.
  for (; at + 16 < size; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const auto crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, cr)));
    const auto lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)));
    const auto dots = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, dot)));
    const unsigned nextLf = data[at + 16] == '\n' ? 1U : 0U;
    // Bit i stands for byte i, so crs << 1 marks the bytes right after a CR. For "ab\r\nc" crs is
    // 0b00100 and lfs 0b01000: the shifted crs covers the LF, and none is lone.
    const unsigned loneLf = lfs & ~((crs << 1) | before);
    const unsigned loneCr = crs & ~((lfs >> 1) | (nextLf << 15));
    const unsigned lineStartDot = dots & ((lfs << 1) | beforeLf);
    const unsigned stop = (loneLf | loneCr | lineStartDot) & 0xFFFFU;
    if (stop != 0) return at + static_cast<size_t>(__builtin_ctz(stop));
    before = (crs >> 15) & 1U;
    beforeLf = (lfs >> 15) & 1U;
  }
#endif
  for (; at < size; ++at) {
    const char c = data[at];
    const bool afterCr = at > 0 && data[at - 1] == '\r';
    // A CR at the very end stops the run even if its LF comes with the next piece; feed writes CR
    // LF for it and drops that LF through skipLf_.
    if (c == '\r' && (at + 1 == size || data[at + 1] != '\n')) return at;
    if (c == '\n' && !afterCr) return at;
    if (c == '.' && at > 0 && data[at - 1] == '\n') return at;
  }
  return size;
}

void DotStuffer::putPair(char first, char second, std::string& out, size_t& room) {
  out.push_back(first);
  --room;
  // With room 1 a line end puts out its CR now and keeps the LF. The caller must have room for at
  // least one byte.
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
    // A run of ordinary bytes and CR LF pairs goes out as it is.
    const std::string_view window = input.substr(consumed, std::min(room, input.size() - consumed));
    // Line ends and line-start dots were handled above, so the window begins with an ordinary
    // byte, the run is at least one byte long and the loop moves on.
    const std::string_view run = window.substr(0, verbatimRun(window));
    out.append(run);
    room -= run.size();
    consumed += run.size();
    lineStart_ = run.ends_with("\r\n");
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
    // Each of these writes two bytes. "a\n.b" counts 1 + 2 + 2 + 1 = 6, and total() adds 5 because
    // the text does not end a line, which makes 11.
    if (c == '\r' || c == '\n' || (lineStart_ && c == '.')) {
      size_ += 2;
      skipLf_ = c == '\r';
      lineStart_ = c != '.';
      ++at;
      continue;
    }
    const std::string_view run = text.substr(at, verbatimRun(text.substr(at)));
    size_ += run.size();
    at += run.size();
    lineStart_ = run.ends_with("\r\n");
  }
}

void StuffedSize::addEncoded(size_t size, size_t lineStartDots, bool endsWithLineEnd) {
  // An empty piece must not disturb the line state left by the text before it.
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

void StuffedText::fill(size_t max, std::string& out) {
  const size_t limit = out.size() + max;
  // hasPending keeps the loop going after the last input byte while the second half of a pair is
  // still owed.
  while (out.size() < limit && (consumed_ < text_.size() || stuffer_.hasPending())) {
    consumed_ += stuffer_.feed(text_.substr(consumed_), out, limit - out.size());
  }
  if (consumed_ == text_.size() && !stuffer_.hasPending()) {
    // max can cut the ending too; endingSent_ resumes it, and once it is all out further calls
    // append nothing.
    const std::string_view ending = stuffer_.ending().substr(endingSent_);
    const std::string_view part = ending.substr(0, std::min(ending.size(), limit - out.size()));
    out.append(part);
    endingSent_ += part.size();
  }
}

std::string_view StuffedText::next(size_t max, std::string& scratch) {
  scratch.clear();
  fill(max, scratch);
  return scratch;
}

size_t StuffedText::appendNext(size_t max, std::string& out, std::string&) {
  const size_t before = out.size();
  fill(max, out);
  return out.size() - before;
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
      // atLineStart is asked before this piece is added, since whether a dot at its start is
      // doubled depends on how the preceding text ended.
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

void StuffedPlan::readPiece() {
  // An empty chunk from the reader marks the end of the text; after that the reader is not asked
  // again.
  if (!pending_.empty() || textDone_) return;
  pending_ = reader_.next();
  pendingIsBase64_ = reader_.lastWasBase64();
  textDone_ = pending_.empty();
}

std::string_view StuffedPlan::next(size_t max, std::string& scratch) {
  scratch.clear();
  readPiece();
  // A pending byte belongs ahead of this chunk, so it has to go out through fill first.
  if (pendingIsBase64_ && pending_.size() >= max && !stuffer_.hasPending()) {
    // Base64 needs no stuffing: a whole chunk of it goes out from where the
    // encoder put it, without a copy.
    const std::string_view chunk = pending_.substr(0, max);
    pending_.remove_prefix(max);
    stuffer_.passedVerbatim();
    return chunk;
  }
  fill(max, scratch);
  return scratch;
}

size_t StuffedPlan::appendNext(size_t max, std::string& out, std::string&) {
  const size_t before = out.size();
  fill(max, out);
  return out.size() - before;
}

void StuffedPlan::fill(size_t max, std::string& out) {
  const size_t limit = out.size() + max;
  while (out.size() < limit && (!textDone_ || stuffer_.hasPending())) {
    readPiece();
    if (pendingIsBase64_ && !pending_.empty() && !stuffer_.hasPending()) {
      // Base64 needs no stuffing: it goes out as it is.
      const std::string_view part = pending_.substr(0, limit - out.size());
      out.append(part);
      pending_.remove_prefix(part.size());
      stuffer_.passedVerbatim();
      continue;
    }
    const size_t used = stuffer_.feed(pending_, out, limit - out.size());
    pending_.remove_prefix(used);
  }
  if (textDone_ && !stuffer_.hasPending()) {
    const std::string_view ending = stuffer_.ending().substr(endingSent_);
    const std::string_view part = ending.substr(0, std::min(ending.size(), limit - out.size()));
    out.append(part);
    endingSent_ += part.size();
  }
}

}  // namespace kvo
