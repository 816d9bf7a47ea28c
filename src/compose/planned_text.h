#pragma once
// A message text as the writer lays it out: short pieces it made itself, and
// views of the large contents (body texts, attachment bytes, enclosed
// messages) with the encoding each gets. Nothing large is copied or encoded
// until the text is read out chunk by chunk, so saving or sending a message
// holds the message's own contents and a chunk, never its whole text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/quoted_printable.h"

namespace kvo {

class PlannedText {
 public:
  // Appends text made by the writer (copied).
  void put(std::string_view text);
  // Appends content that outlives the plan, as it is (not copied).
  void view(std::string_view text);
  // Appends content that outlives the plan, base64 or quoted-printable encoded.
  void base64(std::string_view bytes);
  void quotedPrintable(std::string_view bytes, bool textMode);
  // Takes over a text that the plan then owns (an enclosed message written out).
  void own(std::string&& text);

  // A place in the text to go back to.
  struct Mark {
    size_t segments = 0;
    size_t made = 0;
    size_t lastMadeSize = 0;
    size_t owned = 0;
  };
  Mark mark() const;
  // Drops everything appended after mark.
  void truncate(const Mark& mark);

  // The exact size of the text; quoted-printable pieces are counted, the
  // rest is known from its length.
  size_t size() const;

  // The pieces of the text as they are held, for a reader that works out
  // something of the whole text without encoding it (the SMTP data phase's
  // size): text as it stands, or bytes that go out base64 or
  // quoted-printable encoded.
  struct Piece {
    enum class Kind : uint8_t { AsItIs, Base64, QuotedPrintable } kind;
    std::string_view text;
    bool textMode = true;  // for QuotedPrintable
  };
  template <class Visit>
  void forEachPiece(Visit&& visit) const {
    for (const Segment& segment : segments_) {
      switch (segment.kind) {
        case Kind::Made:
        case Kind::View:
          visit(Piece{Piece::Kind::AsItIs, textOf(segment)});
          break;
        case Kind::Base64:
          visit(Piece{Piece::Kind::Base64, segment.text});
          break;
        case Kind::QuotedPrintableText:
        case Kind::QuotedPrintableBinary:
          visit(Piece{Piece::Kind::QuotedPrintable, segment.text, segment.kind == Kind::QuotedPrintableText});
          break;
      }
    }
  }
  // A size the text does not exceed, without encoding anything.
  size_t sizeBound() const;

  // Reads the text out in chunks, start to end.
  class Reader {
   public:
    // chunk: the most a chunk holds (about; at least kLeastChunk).
    explicit Reader(const PlannedText& text, size_t chunk = kChunk);
    // The next chunk (at most about chunk bytes; empty at the end). The
    // view lasts until the next call. Encoding may throw std::bad_alloc.
    std::string_view next();
    bool done() const { return segment_ >= text_.segments_.size(); }
    // How many bytes next() has handed out so far.
    size_t handedOut() const { return handedOut_; }
    // Whether the last chunk was base64 text (CR LF line ends, no dots, no
    // line end at its end).
    bool lastWasBase64() const { return lastWasBase64_; }

   private:
    const PlannedText& text_;
    size_t segment_ = 0;
    size_t offset_ = 0;
    size_t handedOut_ = 0;
    bool lastWasBase64_ = false;
    size_t chunk_;
    std::unique_ptr<QuotedPrintableEncoder> encoder_;
    // Encoded text, written straight into storage that is never cleared.
    std::unique_ptr<char[]> scratch_;
  };

  // The whole text in one string.
  std::string joined() const;

  static constexpr size_t kChunk = 65536;
  static constexpr size_t kLeastChunk = 4096;

 private:
  enum class Kind : uint8_t { Made, View, Base64, QuotedPrintableText, QuotedPrintableBinary };
  struct Segment {
    Kind kind;
    std::string_view text;  // not for Made
    size_t madeAt = 0;      // for Made: where in made_
    size_t madeSize = 0;
  };
  void add(Kind kind, std::string_view text);
  std::string_view textOf(const Segment& segment) const {
    return segment.kind == Kind::Made ? std::string_view(made_).substr(segment.madeAt, segment.madeSize)
                                      : segment.text;
  }

  std::vector<Segment> segments_;
  std::string made_;  // every piece the writer made, one after the other
  std::vector<std::unique_ptr<std::string>> owned_;
};

}  // namespace kvo
