#pragma once
// The SMTP data phase's transparency: the text goes out with CR LF line ends
// only (a bare LF or a bare CR becomes CR LF), every "." that starts a line is
// doubled, so that no line of the text reads as the end mark, and the text
// then ends with CR LF "." CR LF. Servers differ in what a bare LF ends; sent
// as it is, "LF . CR LF" inside an enclosed message ends the data phase for
// some of them and lets the rest pass as a second message.
#include <cstddef>
#include <string>
#include <string_view>

#include "compose/planned_text.h"
#include "transport/outgoing_text.h"

namespace kvo {

// How many bytes from the start of text go out unchanged: ordinary bytes
// and CR LF pairs, up to a bare CR or LF, a dot that starts a line, or a CR
// whose LF is not in text. The first byte must be an ordinary one. Message
// text is mostly such runs, so this is the one scan over it: sixteen bytes
// at a step where SSE2 is there (every x86-64), else byte by byte.
size_t verbatimRun(std::string_view text);

// Takes the text in pieces of any size. The text's first character is not
// examined: a message text begins with a header line.
class DotStuffer {
 public:
  // Appends to out the stuffed form of input, at most room bytes of it, and
  // returns how many bytes of input that used up.
  size_t feed(std::string_view input, std::string& out, size_t room);
  // What follows the text (call it once feed has taken all input and returned
  // every byte): CR LF unless the text ended with a line end, then the end
  // mark "." CR LF.
  std::string_view ending() const;
  // A line end or a doubled dot was cut by the room; the next feed, even of
  // no input, puts out its second byte first.
  bool hasPending() const { return pending_ != '\0'; }
  // Notes that text went out past the stuffer because it needs nothing done:
  // CR LF pairs as its only line ends, no dot after one, and not ending with
  // a line end (base64). Only without a pending byte.
  void passedVerbatim() {
    skipLf_ = false;
    lineStart_ = false;
  }

  // The size of the whole stuffed text of text with its ending.
  static size_t stuffedSize(std::string_view text);

 private:
  // Appends two bytes, or the first one and keeps the second pending.
  void putPair(char first, char second, std::string& out, size_t& room);

  bool skipLf_ = false;     // a CR was written as CR LF; an LF right after it is that line end
  bool lineStart_ = false;  // the output ends with a line end
  char pending_ = '\0';
};

// The size of a stuffed text counted piece by piece, by the stuffer's rules.
class StuffedSize {
 public:
  // Text that the stuffer takes byte for byte.
  void add(std::string_view text);
  // Encoded text of size bytes that holds only CR LF pairs as line ends,
  // dots at the starts of lineStartDots of its lines (the first one counts
  // when the text so far ends with a line end), and that ends with a line
  // end or not.
  void addEncoded(size_t size, size_t lineStartDots, bool endsWithLineEnd);
  bool atLineStart() const { return lineStart_; }
  // The total with the ending.
  size_t total() const { return size_ + (lineStart_ ? 3 : 5); }

 private:
  size_t size_ = 0;
  bool skipLf_ = false;
  bool lineStart_ = false;
};

// The data-phase text, stuffed chunk by chunk as it is sent.
class StuffedText final : public OutgoingText {
 public:
  explicit StuffedText(std::string_view text) : text_(text), size_(DotStuffer::stuffedSize(text)) {}
  size_t size() const override { return size_; }
  std::string_view next(size_t max, std::string& scratch) override;
  size_t appendNext(size_t max, std::string& out, std::string& scratch) override;

 private:
  // Appends the next at most max bytes to out.
  void fill(size_t max, std::string& out);

  std::string_view text_;
  size_t size_;
  size_t consumed_ = 0;
  size_t endingSent_ = 0;
  DotStuffer stuffer_;
};

// A laid-out message text, encoded and stuffed chunk by chunk as it is sent:
// the whole text never exists. Its size is measured once up front.
class StuffedPlan final : public OutgoingText {
 public:
  explicit StuffedPlan(const PlannedText& plan);
  size_t size() const override { return size_; }
  std::string_view next(size_t max, std::string& scratch) override;
  size_t appendNext(size_t max, std::string& out, std::string& scratch) override;

 private:
  // The next chunk of the laid-out text once the last one is used up.
  void readPiece();
  // Appends the next at most max bytes to out.
  void fill(size_t max, std::string& out);

  PlannedText::Reader reader_;
  size_t size_;
  std::string_view pending_;  // of the last chunk read, what is not yet stuffed
  bool pendingIsBase64_ = false;
  bool textDone_ = false;
  size_t endingSent_ = 0;
  DotStuffer stuffer_;
};

}  // namespace kvo
