/*
 * Holds a long text as a list of segments and encodes it only when it is read. Made segments are
 * ranges of one shared buffer, while view and encoded segments point at bytes that must stay alive
 * until reading is over. A Reader walks the segments in order and hands out chunks, encoding
 * base64 and quoted-printable into one reused buffer. Taking a mark and truncating to it drops a
 * tail that has to be laid out again.
 */
#include "compose/planned_text.h"

#include <algorithm>
#include <memory>

#include "core/base64.h"

namespace kvo {

namespace {

constexpr size_t kBase64LineBytes = 57;  // one encoded line of 76 characters

// The bytes of a chunk's encoded content: whole base64 lines, with the line
// break before them, and quoted-printable at most about 3 characters a byte.
size_t base64Piece(size_t chunk) { return chunk / 78 * kBase64LineBytes; }
size_t quotedPrintablePiece(size_t chunk) { return chunk / 4; }

}  // namespace

void PlannedText::add(Kind kind, std::string_view text) {
  if (text.empty()) return;
  segments_.push_back(Segment{kind, text, 0, 0});
}

// Consecutive puts grow one segment. It keeps an offset rather than a view, because made_ may move
// its characters as it grows.
void PlannedText::put(std::string_view text) {
  if (text.empty()) return;
  if (!segments_.empty() && segments_.back().kind == Kind::Made) {
    segments_.back().madeSize += text.size();
  } else {
    segments_.push_back(Segment{Kind::Made, {}, made_.size(), text.size()});
  }
  made_ += text;
}

void PlannedText::view(std::string_view text) { add(Kind::View, text); }

void PlannedText::base64(std::string_view bytes) { add(Kind::Base64, bytes); }

void PlannedText::quotedPrintable(std::string_view bytes, bool textMode) {
  add(textMode ? Kind::QuotedPrintableText : Kind::QuotedPrintableBinary, bytes);
}

// Each string has its own allocation, so the view stays valid when owned_ grows; a short string
// moved with the vector would take its characters along.
void PlannedText::own(std::string&& text) {
  owned_.push_back(std::make_unique<std::string>(std::move(text)));
  view(*owned_.back());
}

// The last made segment's size is kept too, since a later put may extend that segment instead of
// adding one: after "ab", a mark and "cd", truncate must bring it from 4 back to 2.
PlannedText::Mark PlannedText::mark() const {
  Mark mark{segments_.size(), made_.size(), 0, owned_.size()};
  if (!segments_.empty() && segments_.back().kind == Kind::Made)
    mark.lastMadeSize = segments_.back().madeSize;
  return mark;
}

void PlannedText::truncate(const Mark& mark) {
  segments_.resize(mark.segments);
  if (!segments_.empty() && segments_.back().kind == Kind::Made)
    segments_.back().madeSize = mark.lastMadeSize;
  made_.resize(mark.made);
  owned_.resize(mark.owned);
}

size_t PlannedText::size() const {
  size_t size = 0;
  forEachPiece([&](const Piece& piece) {
    switch (piece.kind) {
      case Piece::Kind::AsItIs:
        size += piece.text.size();
        break;
      case Piece::Kind::Base64:
        size += base64EncodedSize(piece.text.size());
        break;
      case Piece::Kind::QuotedPrintable:
        size += quotedPrintableEncodedSize(piece.text, piece.textMode);
        break;
    }
  });
  return size;
}

size_t PlannedText::sizeBound() const {
  size_t size = 0;
  for (const Segment& segment : segments_) {
    const size_t length = segment.kind == Kind::Made ? segment.madeSize : segment.text.size();
    switch (segment.kind) {
      case Kind::Base64:
        size += base64EncodedSize(length);
        break;
      // Allows three characters for each byte and three more for a line break per 25 bytes begun:
      // 100 bytes give 300 + 15 = 315.
      case Kind::QuotedPrintableText:
      case Kind::QuotedPrintableBinary:
        // Pages of a reserve that the text does not reach are never touched.
        size += 3 * length + 3 * (length / 25 + 1);
        break;
      default:
        size += length;
    }
  }
  return size;
}

// Piece sizes shrink with the chunk, and base64Piece is 0 below 78, so small requests are raised
// to kLeastChunk.
PlannedText::Reader::Reader(const PlannedText& text, size_t chunk)
    : text_(text), chunk_(std::max(chunk, kLeastChunk)) {}

// An encoded chunk lies in scratch_ and is overwritten by a later call, so use or copy it first.
// An empty view marks the end.
std::string_view PlannedText::Reader::next() {
  while (segment_ < text_.segments_.size()) {
    const Segment& segment = text_.segments_[segment_];
    const std::string_view text = text_.textOf(segment);
    if (offset_ >= text.size()) {
      ++segment_;
      offset_ = 0;
      // The next quoted-printable segment needs a fresh encoder, as its text mode may differ.
      encoder_.reset();
      continue;
    }
    // Allocated at the first encoded segment, with room for the larger of both encodings, then
    // reused.
    if (!scratch_ && segment.kind != Kind::Made && segment.kind != Kind::View) {
      const size_t room = std::max(2 + base64EncodedSize(base64Piece(chunk_)),
                                   QuotedPrintableEncoder::roomFor(quotedPrintablePiece(chunk_)));
      scratch_ = std::make_unique_for_overwrite<char[]>(room);
    }
    std::string_view chunk;
    switch (segment.kind) {
      case Kind::Made:
      case Kind::View:
        chunk = text.substr(offset_, chunk_);
        offset_ += chunk.size();
        break;
      case Kind::Base64: {
        // Whole lines, with the line break between two chunks' lines.
        const size_t take = std::min(text.size() - offset_, base64Piece(chunk_));
        char* out = scratch_.get();
        // Every chunk but the last takes a multiple of 57 bytes, so a later one starts on a new
        // line and needs the break first.
        if (offset_ != 0) {
          *out++ = '\r';
          *out++ = '\n';
        }
        out = encodeBase64Into(text.substr(offset_, take), out);
        offset_ += take;
        chunk = std::string_view(scratch_.get(), static_cast<size_t>(out - scratch_.get()));
        break;
      }
      case Kind::QuotedPrintableText:
      case Kind::QuotedPrintableBinary: {
        if (!encoder_)
          encoder_ = std::make_unique<QuotedPrintableEncoder>(segment.kind == Kind::QuotedPrintableText);
        const char* const end =
            encoder_->encodeInto(text, offset_, offset_ + quotedPrintablePiece(chunk_), scratch_.get());
        chunk = std::string_view(scratch_.get(), static_cast<size_t>(end - scratch_.get()));
        break;
      }
    }
    handedOut_ += chunk.size();
    lastWasBase64_ = segment.kind == Kind::Base64;
    return chunk;
  }
  return {};
}

std::string PlannedText::joined() const {
  std::string out;
  // Reserving the bound up front spares the appends from moving a long text.
  out.reserve(sizeBound());
  Reader reader(*this);
  for (std::string_view chunk = reader.next(); !chunk.empty(); chunk = reader.next()) {
    out += chunk;
  }
  return out;
}

}  // namespace kvo
