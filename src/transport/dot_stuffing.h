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

#include "transport/outgoing_text.h"

namespace kvo {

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

  // The size of the whole stuffed text of text with its ending.
  static size_t stuffedSize(std::string_view text);

 private:
  // Appends two bytes, or the first one and keeps the second pending.
  void putPair(char first, char second, std::string& out, size_t& room);

  bool skipLf_ = false;     // a CR was written as CR LF; an LF right after it is that line end
  bool lineStart_ = false;  // the output ends with a line end
  char pending_ = '\0';
};

// The data-phase text, stuffed chunk by chunk as it is sent.
class StuffedText final : public OutgoingText {
 public:
  explicit StuffedText(std::string_view text) : text_(text), size_(DotStuffer::stuffedSize(text)) {}
  size_t size() const override { return size_; }
  std::string_view next(size_t max, std::string& scratch) override;

 private:
  std::string_view text_;
  size_t size_;
  size_t consumed_ = 0;
  size_t endingSent_ = 0;
  DotStuffer stuffer_;
};

}  // namespace kvo
