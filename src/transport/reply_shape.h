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
  // SMTP code lines: "250-..." (three digits and a hyphen) continues, "250
  // ..." or a bare "250" ends the reply; any other line, or a first line
  // shorter than five characters, is no SMTP reply.
  SmtpReply,
  // The same lines for a raw command, whose caller judges the reply itself:
  // the first line that is no continuation simply ends it.
  SmtpRawReply,
  // One POP3 status line.
  Pop3StatusLine,
  // A POP3 status line followed, when it is positive, by message text up to
  // CR LF "." CR LF. A negative status line comes without that end mark and
  // is complete by itself.
  Pop3MultiLine,
  // The same for a listing (LIST, UIDL): its lines are bounded like status
  // lines, and so is their number.
  Pop3Listing,
};

enum class ReplyProgress {
  Incomplete,
  Complete,
  Malformed,  // not a reply of the shape: the conversation cannot go on
  Exceeded,   // a line, the reply or the listing is longer than any server sends
};

// What a server may send before the client gives up on it. Message text
// (after the status line of RETR or TOP) has no bound of its own.
struct ReplyBounds {
  static constexpr size_t kLongestLine = size_t{64} << 10;      // a status, code or listing line
  static constexpr size_t kLongestSmtpReply = size_t{1} << 20;  // all lines of one SMTP reply
  static constexpr size_t kMostListingEntries = 10'000'000;     // without a count from STAT
  static constexpr size_t kListingEntriesBeyondCount = 1024;    // mail that arrived since STAT
};

// Follows one reply as it arrives. scan() is given everything received so far
// each time more has arrived; it looks only at the new bytes and the few
// before them, so reading a reply stays linear in its size.
class ReplyScanner {
 public:
  // mostEntries bounds the lines of a listing.
  explicit ReplyScanner(ReplyShape shape, size_t mostEntries = ReplyBounds::kMostListingEntries)
      : shape_(shape), mostEntries_(mostEntries) {}

  ReplyProgress scan(std::string_view received);
  // Once complete (or malformed): the length of the reply proper; what the
  // server sent after it is not part of it.
  size_t end() const { return end_; }
  // The message size that a positive multi-line status line announces
  // ("+OK 1234 octets"), or 0: a hint for the room to make, never trusted
  // for where the reply ends.
  size_t sizeHint() const { return sizeHint_; }
  // Lines read whole so far; each line but those of message text must arrive
  // within the time-out.
  size_t linesRead() const { return linesRead_; }
  // The reply has reached message text, whose lines keep no deadline.
  bool inMessageText() const { return shape_ == ReplyShape::Pop3MultiLine && statusRead_; }

 private:
  ReplyProgress scanSmtp(std::string_view received);
  ReplyProgress scanPop3MultiLine(std::string_view received);
  ReplyProgress scanPop3Listing(std::string_view received);
  // Position of the next CR LF at or after searched_, or npos (and searched_
  // moves on so the bytes are not searched again).
  size_t nextLineEnd(std::string_view received);
  // Whether the line that began at lineStart_ and has no end yet is already
  // longer than a line may be.
  bool lineTooLong(std::string_view received) const {
    return received.size() - lineStart_ > ReplyBounds::kLongestLine;
  }

  ReplyShape shape_;
  size_t mostEntries_;
  size_t entries_ = 0;
  size_t linesRead_ = 0;
  size_t searched_ = 0;
  size_t lineStart_ = 0;
  bool statusRead_ = false;
  size_t end_ = 0;
  size_t sizeHint_ = 0;
};

}  // namespace kvo
