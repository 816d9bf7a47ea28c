#pragma once
// The protocol exchange as the caller's trace callback sees it: one call per
// line, without its line end, credentials replaced by "<hidden>" before the
// callback gets them. The message text of a send and the body of a long reply
// are summarised, not copied out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kvo_email.h"

namespace kvo {

class SessionTrace {
 public:
  // Lines of one reply passed on before the rest is summarised.
  static constexpr size_t kMaxReplyLines = 100;

  void set(TraceCallback callback, int32_t value) {
    callback_ = callback;
    value_ = value;
  }
  bool active() const { return callback_ != nullptr; }

  // Command lines on their way out.
  void sent(std::string_view text);
  // A text sent in the data phase: only its size is reported.
  void sentText(size_t size);
  // One reply as received (up to its end).
  void received(std::string_view reply);

 private:
  void emit(int32_t direction, std::string_view line) const;

  TraceCallback callback_ = nullptr;
  int32_t value_ = 0;
  // The last reply asked for a credential (SMTP 334, a POP3 "+ " continuation).
  bool challenged_ = false;
};

// The line as the trace shows it: the argument of PASS, the initial response
// of AUTH and any answer to a challenge become "<hidden>".
std::string redactedCommand(std::string_view line, bool afterChallenge);
// Whether a reply line asks for a credential (an SMTP 334, a POP3 "+" line).
bool isChallenge(std::string_view line);

}  // namespace kvo
