// The SMTP and POP3 clients against a peer that plays the fuzz bytes: each
// command releases the next reply, delivered in pieces of a chosen size.
// Whatever the peer says, a call ends with a result and never reads past
// what was received.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "compose/composed_message.h"
#include "parse/parsed_message.h"
#include "transport/byte_stream.h"
#include "transport/pop3_session.h"
#include "transport/smtp_session.h"

namespace {

// A scripted peer. Replies wait in replies_ and move one at a time into readable_, from which
// receive hands out pieces; what the client sends is ignored and merely triggers the next reply.
class PlayedStream final : public kvo::ByteStream {
 public:
  PlayedStream(std::deque<std::string> replies, size_t piece) : replies_(std::move(replies)), piece_(piece) {
    // The first reply is readable before anything is sent, because both protocols open with a
    // greeting from the server.
    release();
  }
  // Silence until the next command, as a server that waits for one.
  kvo::IoStatus waitReadable(int32_t) override {
    // Once the queue is empty this answers Ok even with nothing to read, so that the session goes
    // on to receive and learns there that the connection is closed.
    return readable_.empty() && !replies_.empty() ? kvo::IoStatus::TimedOut : kvo::IoStatus::Ok;
  }
  kvo::IoStatus receive(char* buffer, size_t capacity, size_t& received) override {
    received = 0;
    if (readable_.empty()) return replies_.empty() ? kvo::IoStatus::Closed : kvo::IoStatus::Ok;
    // With a piece size of 16 and enough capacity, a 40-byte reply arrives as 16, 16 and 8 bytes.
    received = std::min({capacity, piece_, readable_.size()});
    readable_.copy(buffer, received);
    readable_.erase(0, received);
    return kvo::IoStatus::Ok;
  }
  kvo::IoStatus send(std::string_view, int32_t) override {
    // One reply is released per send call, not per protocol command, so a message sent in several
    // blocks uses up several replies.
    release();
    return kvo::IoStatus::Ok;
  }
  bool close() override { return true; }

 private:
  void release() {
    if (replies_.empty()) return;
    // Appending keeps unread bytes in front, so a late reply runs on after the one before it.
    readable_ += replies_.front();
    replies_.pop_front();
  }
  std::deque<std::string> replies_;
  size_t piece_;
  std::string readable_;
};

void playSmtp(std::deque<std::string> replies, size_t piece) {
  kvo::SmtpSession session;
  session.setTimeout(0);
  session.attachStream(std::make_unique<PlayedStream>(std::move(replies), piece));
  session.setCredentials("user", "secret");
  // Later results are ignored on purpose: each step also has to cope with the state a failed one
  // left behind.
  if (!session.greeting()) return;
  session.hello();
  session.login();
  kvo::ComposedMessage message;
  message.addAuthor("a@example.test", nullptr);
  message.addRecipient("b@example.test", nullptr, RECIPIENT_TO);
  // The middle line is a lone dot, which would end the data phase early if it were sent unstuffed.
  message.setBody("line\r\n.\r\nlast", "plain", nullptr, ENCODING_AUTO);
  session.sendMessage(message, true, false);
  session.sendCommand("NOOP");
  session.quit();
}

void playPop3(std::deque<std::string> replies, size_t piece) {
  kvo::Pop3Session session;
  session.setTimeout(0);
  session.attachStream(std::make_unique<PlayedStream>(std::move(replies), piece));
  if (!session.readReply(kvo::ReplyShape::Pop3StatusLine)) return;
  // The commands below need a logged-in session, so a refused login ends the run.
  if (!session.login("user", "secret")) return;
  uint32_t count = 0;
  uint32_t size = 0;
  session.status(&count, &size);
  std::vector<Pop3SizeEntry> sizes;
  session.sizeList(sizes);
  std::vector<kvo::Pop3NumberAndId> ids;
  session.idList(ids);
  session.messageSize(1, size);
  std::string id;
  session.messageId(1, id);
  std::string text;
  session.retrieve(1, false, false, text);
  std::unique_ptr<kvo::ParsedMessage> message;
  session.getMessage(2, 0, nullptr, 0, message);
  session.getMessage(3, kvo::Pop3Session::kHeadersOnly, nullptr, 0, message);
  session.markForDelete(1);
  session.unmarkAll();
  session.noop();
  session.quit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool pop3 = input.ConsumeBool();
  // Either 1 MiB, which in practice delivers whatever is readable in one go, or 1 to 16 bytes,
  // which splits lines and even CR LF pairs across reads.
  const size_t piece = input.ConsumeBool() ? size_t{1} << 20 : input.ConsumeIntegralInRange<size_t>(1, 16);
  std::deque<std::string> replies;
  // At most 24 replies are queued; input bytes beyond them go unused.
  while (input.remaining_bytes() > 0 && replies.size() < 24)
    replies.push_back(input.ConsumeRandomLengthString());
  if (pop3) {
    playPop3(std::move(replies), piece);
  } else {
    playSmtp(std::move(replies), piece);
  }
  return 0;
}
