#pragma once
// The SMTP data phase's transparency: every "." that follows a CR LF is
// doubled, so that no line of the text reads as the end mark; the text then
// ends with CR LF "." CR LF.
#include <cstddef>
#include <string>
#include <string_view>

#include "compose/planned_text.h"
#include "transport/outgoing_text.h"

namespace kvo {

// Takes the text in pieces of any size. The text's first character is not
// examined: a message text begins with a header line.
class DotStuffer {
 public:
  // Appends to out the stuffed form of input, at most room bytes of it, and
  // returns how many bytes of input that used up.
  size_t feed(std::string_view input, std::string& out, size_t room);
  // What follows the text: CR LF unless the text ended with one, then the end
  // mark "." CR LF.
  std::string_view ending() const;

  // The size of the whole stuffed text of text with its ending.
  static size_t stuffedSize(std::string_view text);

 private:
  bool lastCr_ = false;
  bool lineStart_ = false;
  bool dotDoubled_ = false;  // the extra dot for the input's next byte is out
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

// A laid-out message text, encoded and stuffed chunk by chunk as it is sent:
// the whole text never exists. Its size is measured once up front.
class StuffedPlan final : public OutgoingText {
 public:
  explicit StuffedPlan(const PlannedText& plan);
  size_t size() const override { return size_; }
  std::string_view next(size_t max, std::string& scratch) override;
  // Whether any byte of the text has been handed out yet.
  bool started() const { return started_; }

 private:
  PlannedText::Reader reader_;
  size_t size_;
  std::string_view pending_;  // of the last chunk read, what is not yet stuffed
  bool textDone_ = false;
  size_t endingSent_ = 0;
  bool started_ = false;
  DotStuffer stuffer_;
};

}  // namespace kvo
