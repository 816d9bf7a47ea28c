#include "transport/mail_session.h"

#include <algorithm>
#include <limits>
#include <new>

#include "core/last_error.h"
#include "platform/large_pages.h"
#include "platform/local_clock.h"
#include "transport/io_result.h"
#include "transport/tcp_stream.h"

namespace kvo {

namespace {

// Progress counts are 32-bit for the caller; larger texts report the maximum.
int32_t progressCount(size_t count) {
  constexpr auto kMax = static_cast<size_t>(std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(std::min(count, kMax));
}

// Room for a reply of about announced bytes, so that a large message grows
// without being moved (and its pages touched) again and again. The figure
// comes from the server: it is capped, and a refusal only costs the room.
void makeRoom(std::string& text, size_t announced) {
  constexpr size_t kLargestRoom = size_t{256} << 20;
  const size_t room = std::min(announced, kLargestRoom);
  // Stuffed dots, the end mark and the block read past the end.
  const size_t wanted = text.size() + room + room / 32 + MailSession::kLargeBlock;
  if (wanted <= text.capacity()) return;
  try {
    text.reserve(wanted);
    // The block is filled right away: large pages save most of its page faults.
    platform::preferLargePages(text.data(), text.capacity());
  } catch (const std::bad_alloc&) {
    // Without the room the reply grows as it arrives, as any other does.
  }
}

// The next chunk of text, appended to gathered where there is one.
std::string_view nextChunk(OutgoingText& text, size_t most, std::string* gathered, std::string& scratch) {
  if (gathered == nullptr) return text.next(most, scratch);
  const size_t added = text.appendNext(most, *gathered, scratch);
  return std::string_view(*gathered).substr(gathered->size() - added);
}

}  // namespace

MailSession::~MailSession() {
  if (connected_) stream_->close();
}

bool MailSession::storeText(OwnedString& field, const char* text) {
  field.reset();
  try {
    field = ownedFrom(text);
  } catch (const std::bad_alloc&) {
    return fail(*this, EMAIL_ERR_NO_MEMORY);
  }
  return true;
}

bool MailSession::setHost(const char* host) { return storeText(host_, host); }

void MailSession::setTimeout(int32_t seconds) {
  if (seconds >= 0) timeoutSeconds_ = seconds;
}

SendProgressCallback MailSession::setSendProgress(SendProgressCallback callback, int32_t value) {
  const SendProgressCallback previous = sendProgress_;
  sendProgress_ = callback;
  sendProgressData_ = value;
  return previous;
}

ReceiveProgressCallback MailSession::setReceiveProgress(ReceiveProgressCallback callback, int32_t value) {
  const ReceiveProgressCallback previous = receiveProgress_;
  receiveProgress_ = callback;
  receiveProgressData_ = value;
  return previous;
}

void MailSession::attachStream(std::unique_ptr<ByteStream> stream) {
  close();
  stream_ = std::move(stream);
  connected_ = stream_ != nullptr;
  dropped_ = false;
}

bool MailSession::open() {
  close();
  stream_.reset();
  failureText_.clear();
  dropped_ = false;
  const IoStatus status = TcpStream::open(host_ ? host_->c_str() : nullptr, port_, stream_, failureText_);
  if (status != IoStatus::Ok) return fail(*this, resultCodeOf(status));
  connected_ = true;
  return security_ == Security::Implicit ? startTls() : true;
}

bool MailSession::drop(int32_t code) {
  if (connected_) {
    stream_->close();
    connected_ = false;
  }
  dropped_ = true;
  return fail(*this, code);
}

bool MailSession::failUnconnected() {
  return fail(*this, dropped_ ? EMAIL_ERR_CONNECTION_CLOSED : EMAIL_ERR_FAILED);
}

bool MailSession::close() {
  if (!connected_) return true;
  // The stream object stays until the next open; only its connection ends.
  const bool closed = stream_->close();
  connected_ = false;
  encrypted_ = false;
  tlsInfo_.clear();
  return closed ? true : fail(*this, EMAIL_ERR_SOCKET);
}

bool MailSession::startTls() {
  if (!connected_) return fail(*this, EMAIL_ERR_FAILED);
  discardPendingInput();
  const TlsOutcome outcome =
      TlsStream::start(stream_, tlsSettings_, host_ ? *host_ : std::string(), timeoutSeconds_);
  if (outcome.code != EMAIL_SUCCESS) {
    failureText_ = outcome.text;
    close();
    return fail(*this, outcome.code);
  }
  encrypted_ = true;
  tlsInfo_ = stream_->securityInfo();
  return true;
}

bool MailSession::hostIsLoopback() const {
  if (!host_) return false;
  const std::string_view host = *host_;
  if (host == "localhost" || host == "::1" || host == "[::1]") return true;
  // A dotted IPv4 address in 127.0.0.0/8.
  if (host.substr(0, 4) != "127.") return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

void MailSession::discardPendingInput() {
  char scratch[kBlockSize];
  size_t received = 0;
  do {
    received = 0;
    if (stream_->waitReadable(0) != IoStatus::Ok) break;
    if (stream_->receive(scratch, sizeof scratch, received) != IoStatus::Ok) break;
  } while (received > 0);
}

bool MailSession::send(std::string_view text, bool reportProgress) {
  if (connected_) trace_.sent(text);
  PlainText plain(text);
  return sendChunks(plain, reportProgress);
}

// A text sent as an object is a message text of the data phase, not a command.
bool MailSession::send(OutgoingText& text, bool reportProgress) {
  if (connected_) trace_.sentText(text.size());
  return sendChunks(text, reportProgress);
}

bool MailSession::sendChunks(OutgoingText& text, bool reportProgress) {
  if (!connected_) return failUnconnected();
  discardPendingInput();
  const size_t total = text.size();
  if (total == 0) return true;
  const bool report = reportProgress && sendProgress_ != nullptr;
  std::string scratch;
  // Without progress to report, chunks are gathered into writes of about
  // kLargeBlock: each write has a cost of its own, which on a fast link is
  // as large as that of copying a chunk.
  const bool gather = !report && total > kBlockSize;
  std::string gathered;
  if (gather) gathered.reserve(kLargeBlock);
  size_t handed = 0;  // bytes the text has handed out
  size_t sent = 0;
  IoStatus status = IoStatus::Ok;
  // What was gathered goes out before the send stops for another reason, so
  // that the server sees every byte handed out, as without gathering.
  const auto flush = [&] {
    if (gathered.empty()) return true;
    status = stream_->send(gathered, timeoutSeconds_);
    gathered.clear();
    return status == IoStatus::Ok;
  };
  while (handed < total) {
    if (report &&
        sendProgress_(handle(), progressCount(sent), progressCount(total), sendProgressData_) == 0) {
      close();
      return fail(*this, EMAIL_ERR_ABORTED);
    }
    const size_t most = std::min(total - handed, kBlockSize);
    std::string_view chunk;
    try {
      chunk = nextChunk(text, most, gather ? &gathered : nullptr, scratch);
    } catch (...) {
      flush();
      throw;
    }
    // An empty chunk: the text ended early, a fault of its source.
    if (chunk.empty()) return flush() ? fail(*this, EMAIL_ERR_FAILED) : drop(resultCodeOf(status));
    handed += chunk.size();
    if (gather) {
      if (gathered.size() + kBlockSize <= kLargeBlock && handed < total) continue;
      flush();
    } else {
      status = stream_->send(chunk, timeoutSeconds_);
    }
    // Part of a command may be out: nothing after it would be understood.
    if (status != IoStatus::Ok) return drop(resultCodeOf(status));
    sent = handed;
  }
  if (report) sendProgress_(handle(), progressCount(total), progressCount(total), sendProgressData_);
  return true;
}

bool MailSession::failRead(int32_t code) {
  lastResponse_.reset();
  return drop(code);
}

bool MailSession::readReply(ReplyShape shape, bool reportProgress, size_t mostEntries) {
  if (!connected_) return failUnconnected();
  lastResponse_.reset();
  lastReplyEnd_ = 0;
  const bool report = reportProgress && receiveProgress_ != nullptr;
  std::string text;
  ReplyScanner scanner(shape, mostEntries);
  ReplyProgress progress = ReplyProgress::Incomplete;
  bool roomMade = false;
  // A line must arrive whole by its deadline, however slowly its bytes come.
  const int64_t lineMilliseconds = int64_t{timeoutSeconds_} * 1000;
  uint32_t lineStartedAt = platform::tickCount();
  size_t linesRead = 0;
  while (progress == ReplyProgress::Incomplete) {
    if (report && receiveProgress_(handle(), progressCount(text.size()), receiveProgressData_) == 0) {
      close();
      lastResponse_.reset();
      return fail(*this, EMAIL_ERR_ABORTED);
    }
    int32_t wait = timeoutSeconds_;
    if (lineMilliseconds > 0 && !scanner.inMessageText()) {
      const int64_t left = lineMilliseconds - int64_t{platform::tickCount() - lineStartedAt};
      if (left <= 0) return failRead(EMAIL_ERR_TIMEOUT);
      wait = static_cast<int32_t>((left + 999) / 1000);
    }
    // The reply grows in place; the string's own growth keeps appending
    // amortised constant per byte. Where room was made for a message, a
    // receive takes up to kLargeBlock of it.
    const size_t before = text.size();
    const size_t block = std::max(kBlockSize, std::min(kLargeBlock, text.capacity() - before));
    text.resize(before + block);
    size_t received = 0;
    // What has arrived is taken at once; the wait comes only when nothing has.
    IoStatus status = stream_->receive(text.data() + before, block, received);
    if (status == IoStatus::Ok && received == 0) {
      status = stream_->waitReadable(wait);
      if (status == IoStatus::Ok) status = stream_->receive(text.data() + before, block, received);
    }
    text.resize(before + received);
    if (status != IoStatus::Ok) return failRead(resultCodeOf(status));
    if (received > 0) progress = scanner.scan(text);
    if (scanner.linesRead() != linesRead) {
      linesRead = scanner.linesRead();
      lineStartedAt = platform::tickCount();
    }
    if (!roomMade && scanner.sizeHint() > 0) {
      roomMade = true;
      makeRoom(text, scanner.sizeHint());
    }
  }
  if (progress == ReplyProgress::Exceeded) return failRead(EMAIL_ERR_SERVER_REPLY);
  lastReplyEnd_ = scanner.end();
  trace_.received(std::string_view(text).substr(0, lastReplyEnd_));
  if (report) receiveProgress_(handle(), progressCount(text.size()), receiveProgressData_);
  lastResponse_ = std::move(text);
  // What the server said stays readable; the conversation does not go on.
  if (progress == ReplyProgress::Malformed) return drop(EMAIL_ERR_SERVER_REPLY);
  return true;
}

OwnedString MailSession::takeLastResponse() {
  OwnedString taken = std::move(lastResponse_);
  lastResponse_.reset();
  return taken;
}

}  // namespace kvo
