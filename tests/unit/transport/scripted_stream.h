#pragma once
// An in-memory server for session tests: a dialogue of exchanges, each the
// exact bytes the client must send and the reply segments that then become
// readable. Replies are released only once their command is complete, as a
// real server would, so the session's discarding of stale input before each
// command cannot swallow them.
#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "transport/byte_stream.h"
#include "transport/mail_session.h"

namespace kvo::test {

struct Exchange {
  std::string expect;                 // empty: released at once (a greeting)
  std::vector<std::string> segments;  // each delivered by one receive
  // The command is whatever comes up to and including expect (a message
  // text whose exact bytes the test does not know in advance).
  bool upTo = false;
};

class ScriptedStream final : public ByteStream {
 public:
  // What the stream does once the dialogue has nothing more to deliver.
  enum class AtEnd { TimeOut, Close };

  explicit ScriptedStream(std::vector<Exchange> dialogue, AtEnd atEnd = AtEnd::TimeOut)
      : dialogue_(std::move(dialogue)), atEnd_(atEnd) {
    releaseReady();
  }

  IoStatus waitReadable(int32_t) override {
    ++waits;
    if (!readable_.empty()) return IoStatus::Ok;
    return atEnd_ == AtEnd::Close ? IoStatus::Ok : IoStatus::TimedOut;
  }
  IoStatus receive(char* buffer, size_t capacity, size_t& received) override {
    received = 0;
    if (readable_.empty()) return atEnd_ == AtEnd::Close ? IoStatus::Closed : IoStatus::Ok;
    std::string& front = readable_.front();
    received = std::min(capacity, front.size());
    front.copy(buffer, received);
    front.erase(0, received);
    if (front.empty()) readable_.pop_front();
    return IoStatus::Ok;
  }
  IoStatus send(std::string_view data, int32_t) override {
    ++sendCalls;
    sent.append(data);
    pending_.append(data);
    releaseReady();
    return IoStatus::Ok;
  }
  bool close() override {
    closed = true;
    return true;
  }

  // Every exchange was played and each command came exactly as expected.
  bool finished() const { return next_ == dialogue_.size() && mismatches.empty() && pending_.empty(); }

  std::string sent;
  std::vector<std::string> mismatches;
  int sendCalls = 0;
  int waits = 0;
  bool closed = false;

 private:
  void releaseReady() {
    while (next_ < dialogue_.size()) {
      const Exchange& exchange = dialogue_[next_];
      if (exchange.upTo) {
        const size_t end = pending_.find(exchange.expect);
        if (end == std::string::npos) return;
        pending_.erase(0, end + exchange.expect.size());
        for (const std::string& segment : exchange.segments) readable_.push_back(segment);
        ++next_;
        continue;
      }
      if (pending_.size() < exchange.expect.size()) return;
      if (pending_.compare(0, exchange.expect.size(), exchange.expect) != 0) {
        mismatches.push_back("expected " + exchange.expect + " got " + pending_);
      }
      pending_.erase(0, exchange.expect.size());
      for (const std::string& segment : exchange.segments) readable_.push_back(segment);
      ++next_;
    }
  }

  std::vector<Exchange> dialogue_;
  AtEnd atEnd_;
  size_t next_ = 0;
  std::string pending_;
  std::deque<std::string> readable_;
};

// Attaches a scripted stream to session and keeps a view of it for the test.
inline ScriptedStream& attachScript(MailSession& session, std::vector<Exchange> dialogue,
                                    ScriptedStream::AtEnd atEnd = ScriptedStream::AtEnd::TimeOut) {
  auto stream = std::make_unique<ScriptedStream>(std::move(dialogue), atEnd);
  ScriptedStream& view = *stream;
  session.attachStream(std::move(stream));
  return view;
}

// Splits text into segments: at one position, or into single bytes.
inline std::vector<std::string> splitAt(std::string_view text, size_t at) {
  if (at == 0 || at >= text.size()) return {std::string(text)};
  return {std::string(text.substr(0, at)), std::string(text.substr(at))};
}
inline std::vector<std::string> bytesOf(std::string_view text) {
  std::vector<std::string> bytes;
  for (char c : text) bytes.emplace_back(1, c);
  return bytes;
}

}  // namespace kvo::test
