#include "transport/reply_shape.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "transport/pop3_reply.h"

namespace kvo {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kEndMark = "\r\n.\r\n";

// The n of a status line "+OK n octets"; 0 for any other form.
size_t announcedOctets(std::string_view status) {
  status = status.substr(std::min(status.find_first_not_of(' '), status.size()));
  if (status.size() < 4 || status[3] != ' ') return 0;
  size_t at = 4;
  size_t octets = 0;
  // Below the point where one more digit would overflow, on 32 bits too.
  constexpr size_t kLimit = static_cast<size_t>(std::min<uint64_t>(uint64_t{1} << 40, SIZE_MAX / 10));
  while (at < status.size() && status[at] >= '0' && status[at] <= '9' && octets < kLimit) {
    octets = octets * 10 + static_cast<size_t>(status[at++] - '0');
  }
  return at > 4 && status.substr(at).starts_with(" octets") ? octets : 0;
}

// Where the end mark CR LF "." CR LF first begins at or after from, or npos.
// The search goes from dot to dot: message text has few of them (base64
// none), so it runs at memory speed instead of stopping at every line.
size_t findEndMark(std::string_view text, size_t from) {
  size_t at = from + 2;
  while (at < text.size()) {
    const void* found = std::memchr(text.data() + at, '.', text.size() - at);
    if (found == nullptr) return std::string_view::npos;
    const auto dot = static_cast<size_t>(static_cast<const char*>(found) - text.data());
    if (text.substr(dot - 2, kEndMark.size()) == kEndMark) return dot - 2;
    at = dot + 1;
  }
  return std::string_view::npos;
}

}  // namespace

size_t ReplyScanner::nextLineEnd(std::string_view received) {
  const size_t found = received.find(kLineEnd, searched_);
  if (found == std::string_view::npos) {
    // A CR as the last byte may be completed by the next one.
    if (!received.empty()) searched_ = std::max(searched_, received.size() - 1);
  }
  return found;
}

ReplyProgress ReplyScanner::scan(std::string_view received) {
  switch (shape_) {
    case ReplyShape::SmtpReply:
    case ReplyShape::SmtpRawReply:
      return scanSmtp(received);
    case ReplyShape::Pop3StatusLine: {
      const size_t found = nextLineEnd(received);
      if (found == std::string_view::npos) {
        return lineTooLong(received) ? ReplyProgress::Exceeded : ReplyProgress::Incomplete;
      }
      end_ = found + kLineEnd.size();
      linesRead_ = 1;
      return found > ReplyBounds::kLongestLine ? ReplyProgress::Exceeded : ReplyProgress::Complete;
    }
    case ReplyShape::Pop3MultiLine:
      return scanPop3MultiLine(received);
    case ReplyShape::Pop3Listing:
      return scanPop3Listing(received);
  }
  return ReplyProgress::Incomplete;
}

ReplyProgress ReplyScanner::scanSmtp(std::string_view received) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  for (;;) {
    const size_t found = nextLineEnd(received);
    if (found == std::string_view::npos) {
      const bool tooLong = lineTooLong(received) || received.size() > ReplyBounds::kLongestSmtpReply;
      return tooLong ? ReplyProgress::Exceeded : ReplyProgress::Incomplete;
    }
    const size_t lineEnd = found + kLineEnd.size();
    const std::string_view line = received.substr(lineStart_, lineEnd - lineStart_);
    if (line.size() - kLineEnd.size() > ReplyBounds::kLongestLine ||
        lineEnd > ReplyBounds::kLongestSmtpReply) {
      return ReplyProgress::Exceeded;
    }
    ++linesRead_;
    if (lineStart_ == 0 && line.size() < 5) {
      end_ = lineEnd;
      return shape_ == ReplyShape::SmtpRawReply ? ReplyProgress::Complete : ReplyProgress::Malformed;
    }
    const bool coded = line.size() >= 5 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]);
    // "250-text" continues; anything else ends the reply: "250 text" or a
    // bare "250" as a reply should, any other line as no reply at all.
    if (!(coded && line[3] == '-')) {
      end_ = lineEnd;
      const bool last = coded && (line[3] == ' ' || line.size() == 5);
      return last || shape_ == ReplyShape::SmtpRawReply ? ReplyProgress::Complete : ReplyProgress::Malformed;
    }
    lineStart_ = lineEnd;
    searched_ = lineEnd;
  }
}

ReplyProgress ReplyScanner::scanPop3MultiLine(std::string_view received) {
  if (!statusRead_) {
    const size_t found = nextLineEnd(received);
    if (found == std::string_view::npos) {
      return lineTooLong(received) ? ReplyProgress::Exceeded : ReplyProgress::Incomplete;
    }
    if (found > ReplyBounds::kLongestLine) return ReplyProgress::Exceeded;
    statusRead_ = true;
    linesRead_ = 1;
    if (!isPositivePop3Reply(received.substr(0, found))) {
      end_ = found + kLineEnd.size();
      return ReplyProgress::Complete;
    }
    sizeHint_ = announcedOctets(received.substr(0, found));
    // The status line's own CR LF begins the end mark of an empty listing.
    searched_ = found;
  }
  const size_t found = findEndMark(received, searched_);
  if (found == std::string_view::npos) {
    if (received.size() >= kEndMark.size()) {
      searched_ = std::max(searched_, received.size() - (kEndMark.size() - 1));
    }
    return ReplyProgress::Incomplete;
  }
  end_ = found + kEndMark.size();
  return ReplyProgress::Complete;
}

ReplyProgress ReplyScanner::scanPop3Listing(std::string_view received) {
  for (;;) {
    const size_t found = nextLineEnd(received);
    if (found == std::string_view::npos) {
      return lineTooLong(received) ? ReplyProgress::Exceeded : ReplyProgress::Incomplete;
    }
    if (found - lineStart_ > ReplyBounds::kLongestLine) return ReplyProgress::Exceeded;
    const std::string_view line = received.substr(lineStart_, found - lineStart_);
    const size_t lineEnd = found + kLineEnd.size();
    ++linesRead_;
    if (!statusRead_) {
      statusRead_ = true;
      if (!isPositivePop3Reply(line)) {
        end_ = lineEnd;
        return ReplyProgress::Complete;
      }
    } else if (line == ".") {
      end_ = lineEnd;
      return ReplyProgress::Complete;
    } else if (++entries_ > mostEntries_) {
      return ReplyProgress::Exceeded;
    }
    lineStart_ = lineEnd;
    searched_ = lineEnd;
  }
}

}  // namespace kvo
