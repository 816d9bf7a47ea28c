#pragma once
// When a reply is complete. Every command names the shape of its reply
// (mail_command.h); the session reads until the scanner of that shape says
// the reply is whole. Reading with the wrong shape either waits for an end
// that never comes or stops early and leaves the rest for the next command,
// so the shapes are kept explicit and tested.
#include <cstddef>
#include <string_view>

namespace kvo {

enum class ReplyShape {
  // SMTP code lines: "250-..." continues, "250 ..." or a bare "250" ends the
  // reply; a first line shorter than five characters is no SMTP reply.
  SmtpReply,
  // The same lines for a raw command, whose caller judges the reply itself:
  // a short first line simply ends it.
  SmtpRawReply,
  // One POP3 status line.
  Pop3StatusLine,
  // A POP3 status line followed, when it is positive, by lines up to
  // CR LF "." CR LF. A negative status line comes without that end mark and
  // is complete by itself.
  Pop3MultiLine,
};

enum class ReplyProgress { Incomplete, Complete, Malformed };

// Follows one reply as it arrives. scan() is given everything received so far
// each time more has arrived; it looks only at the new bytes and the few
// before them, so reading a reply stays linear in its size.
class ReplyScanner {
 public:
  explicit ReplyScanner(ReplyShape shape) : shape_(shape) {}

  ReplyProgress scan(std::string_view received);
  // Once complete (or malformed): the length of the reply proper; what the
  // server sent after it is not part of it.
  size_t end() const { return end_; }
  // The message size that a positive multi-line status line announces
  // ("+OK 1234 octets"), or 0: a hint for the room to make, never trusted
  // for where the reply ends.
  size_t sizeHint() const { return sizeHint_; }

 private:
  ReplyProgress scanSmtp(std::string_view received);
  ReplyProgress scanPop3MultiLine(std::string_view received);
  // Position of the next CR LF at or after searched_, or npos (and searched_
  // moves on so the bytes are not searched again).
  size_t nextLineEnd(std::string_view received);

  ReplyShape shape_;
  size_t searched_ = 0;
  size_t lineStart_ = 0;
  bool statusRead_ = false;
  size_t end_ = 0;
  size_t sizeHint_ = 0;
};

}  // namespace kvo
