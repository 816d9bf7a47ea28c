#pragma once
// The data-phase text of a message that arrives ready-made from the caller:
// its line ends, whatever they are (CR LF, LF, a lone CR), go out as CR LF,
// every line that begins with "." gets a second one (the first line too: the
// text is not ours, so nothing says it starts with a header), and the text
// ends with CR LF "." CR LF. Produced chunk by chunk as it is sent.
#include <cstddef>
#include <string>
#include <string_view>

#include "transport/outgoing_text.h"

namespace kvo {

class ReadyMessageText final : public OutgoingText {
 public:
  explicit ReadyMessageText(std::string_view text);
  size_t size() const override { return size_; }
  std::string_view next(size_t max, std::string& scratch) override;

 private:
  std::string_view text_;
  size_t size_ = 0;
  size_t at_ = 0;
  bool lineStart_ = true;
  bool endingQueued_ = false;
  std::string_view pending_;  // bytes to hand out before reading on (static texts only)
};

}  // namespace kvo
