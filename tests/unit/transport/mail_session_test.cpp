// The session engine over a scripted in-memory stream: reply reading in any
// segmentation, failures of the read, sending in blocks with progress, and
// the discarding of stale input.
#include "transport/mail_session.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "scripted_stream.h"

namespace kvo {
namespace {

using test::attachScript;
using test::bytesOf;
using test::Exchange;
using test::ScriptedStream;
using test::splitAt;

// A complete reply as the server sends it, with the shape that tells readReply where it ends.
struct ReplyFixture {
  ReplyShape shape;
  std::string reply;
};

const std::vector<ReplyFixture>& replyFixtures() {
  // The ends are the point here: a "250-" line announces more and "250 " is the last, "..a" and
  // "..." begin with a dot without being the end mark, and a refused multi-line command is
  // answered by its "-ERR" line alone. The response is compared with the raw bytes, so doubled
  // dots must still be doubled in it.
  static const std::vector<ReplyFixture> fixtures = {
      {ReplyShape::SmtpReply, "250-localhost\r\n250-SIZE 33554432\r\n250-8BITMIME\r\n250 HELP\r\n"},
      {ReplyShape::SmtpReply, "354 End data with <CR><LF>.<CR><LF>\r\n"},
      {ReplyShape::SmtpRawReply, "500 Error: bad syntax\r\n"},
      {ReplyShape::Pop3StatusLine, "+OK Dovecot (Debian) ready.\r\n"},
      {ReplyShape::Pop3MultiLine, "+OK 2 messages:\r\n1 120\r\n2 340\r\n.\r\n"},
      {ReplyShape::Pop3MultiLine, "+OK 31 octets\r\nSubject: s\r\n\r\n..a\r\n...\r\nb\r\n.\r\n"},
      {ReplyShape::Pop3MultiLine, "-ERR There's no message 9.\r\n"},
  };
  return fixtures;
}

// Plays the segments as one exchange that waits for no command. An ASSERT that fails leaves only
// this helper, so the caller's loop goes on; hence the text in how, which names the split.
void expectReadWhole(const ReplyFixture& fixture, std::vector<std::string> segments, const std::string& how) {
  MailSession session;
  ScriptedStream& stream = attachScript(session, {{"", std::move(segments)}});
  ASSERT_TRUE(session.readReply(fixture.shape)) << how << ": " << session.lastError;
  ASSERT_TRUE(session.lastResponse().has_value()) << how;
  EXPECT_EQ(*session.lastResponse(), fixture.reply) << how;
  EXPECT_EQ(session.lastReplyEnd(), fixture.reply.size()) << how;
  EXPECT_TRUE(stream.finished()) << how;
}

// The split runs from 1 to size - 1, so neither piece is empty. It also falls between the CR and
// LF of a line end and inside the end mark, where a search of the newest segment alone would miss
// the end.
TEST(MailSessionRead, EveryReplySplitAtEveryPosition) {
  for (const auto& fixture : replyFixtures()) {
    for (size_t at = 1; at < fixture.reply.size(); ++at) {
      expectReadWhole(fixture, splitAt(fixture.reply, at), fixture.reply + " split at " + std::to_string(at));
    }
    expectReadWhole(fixture, bytesOf(fixture.reply), fixture.reply + " byte by byte");
  }
}

// The announced size only makes room; a server that announces too much or
// too little still has its reply read up to the end mark.
TEST(MailSessionRead, AnnouncedSizeIsOnlyAHint) {
  for (const std::string status :
       {"+OK 99999999999999 octets\r\n", "+OK 3 octets\r\n", "+OK -5 octets\r\n"}) {
    // The first segment ends seven characters into the text, after "Subject". The status line can
    // thus be evaluated while most of the reply is still to come, and for "3 octets" more than the
    // announced size is already there.
    const std::string reply = status + "Subject: s\r\n\r\n" + std::string(100000, 'b') + "\r\n.\r\n";
    MailSession session;
    attachScript(session, {{"", test::splitAt(reply, status.size() + 7)}});
    ASSERT_TRUE(session.readReply(ReplyShape::Pop3MultiLine)) << status;
    EXPECT_EQ(session.lastResponse().value_or(""), reply) << status;
    // The capacity is checked because the size would be right however much had been reserved. The
    // bound is 512 MiB, while the first status line announces about 100 TB.
    EXPECT_LT(session.lastResponse()->capacity(), size_t{512} << 20) << status;
  }
}

// The rest of a reply that came too late would be read as the answer to the
// next command: the connection is closed instead, and the next command says so.
TEST(MailSessionRead, ReplyThatNeverEndsTimesOutAndClosesTheConnection) {
  MailSession session;
  // Both lines carry "250-" and the second has no line end, so the reply stays unfinished when the
  // script runs out.
  ScriptedStream& server = attachScript(session, {{"", {"250-first line\r\n", "250-and more"}}});
  EXPECT_FALSE(session.readReply(ReplyShape::SmtpReply));
  EXPECT_EQ(session.lastError, EMAIL_ERR_TIMEOUT);
  EXPECT_FALSE(session.lastResponse().has_value());
  EXPECT_FALSE(session.connected());
  EXPECT_TRUE(server.closed);
  // After the time-out both calls report a closed connection, not the EMAIL_ERR_FAILED of a
  // session that was never connected.
  EXPECT_FALSE(session.send("NOOP\r\n"));
  EXPECT_EQ(session.lastError, EMAIL_ERR_CONNECTION_CLOSED);
  EXPECT_FALSE(session.readReply(ReplyShape::SmtpReply));
  EXPECT_EQ(session.lastError, EMAIL_ERR_CONNECTION_CLOSED);
}

// The status line is complete but the end mark is missing, so the part that came is dropped and
// not offered as a response.
TEST(MailSessionRead, ConnectionClosedMidReply) {
  MailSession session;
  attachScript(session, {{"", {"+OK\r\nSubject: cut"}}}, ScriptedStream::AtEnd::Close);
  EXPECT_FALSE(session.readReply(ReplyShape::Pop3MultiLine));
  EXPECT_EQ(session.lastError, EMAIL_ERR_CONNECTION_CLOSED);
  EXPECT_FALSE(session.lastResponse().has_value());
}

// The line end did arrive, so this reply is complete and merely too short to hold a reply code. It
// therefore stays readable, unlike one that was cut off.
TEST(MailSessionRead, ShortSmtpReplyIsRefusedButKept) {
  MailSession session;
  attachScript(session, {{"", {"OK\r\n"}}});
  EXPECT_FALSE(session.readReply(ReplyShape::SmtpReply));
  EXPECT_EQ(session.lastError, EMAIL_ERR_SERVER_REPLY);
  EXPECT_EQ(session.lastResponse().value_or(""), "OK\r\n");
}

TEST(MailSessionRead, UnconnectedSessionNeitherReadsNorSends) {
  MailSession session;
  EXPECT_FALSE(session.readReply(ReplyShape::Pop3StatusLine));
  EXPECT_EQ(session.lastError, EMAIL_ERR_FAILED);
  // Reset so that the check after send cannot pass on the value readReply left behind.
  session.lastError = EMAIL_SUCCESS;
  EXPECT_FALSE(session.send("NOOP\r\n"));
  EXPECT_EQ(session.lastError, EMAIL_ERR_FAILED);
}

// The callbacks carry only a 32-bit caller value, so the tests reach their
// log through a pointer kept here for the duration of one test.
struct ProgressLog;
// Set and cleared by ProgressLog itself. Only one log may live at a time: a second would take over
// the pointer, and its end would leave null for the first.
ProgressLog* currentLog = nullptr;

// The log of the callbacks' calls; the callbacks write to it while it lives.
struct ProgressLog {
  // With the default no call is ever told to stop, since the number of calls cannot reach
  // SIZE_MAX.
  explicit ProgressLog(size_t stop = SIZE_MAX) : stopAt(stop) { currentLog = this; }
  // A copy would not be the log the callbacks write to, yet its destructor would clear the
  // pointer.
  ProgressLog(const ProgressLog&) = delete;
  ProgressLog& operator=(const ProgressLog&) = delete;
  ~ProgressLog() { currentLog = nullptr; }

  // Sent and total for sending; received and a fixed 0 for receiving, which is told no total.
  std::vector<std::pair<int32_t, int32_t>> calls;
  size_t stopAt;  // the call (counted from 0) that returns 0
};

// The call is logged before its number is worked out, so size() - 1 is the index of this very
// call. With stopAt 1 the second call finds 2 - 1 == 1 and returns 0, which asks the session to
// stop.
int32_t logSend(SessionHandle, int32_t sent, int32_t total, int32_t) {
  currentLog->calls.emplace_back(sent, total);
  return currentLog->calls.size() - 1 == currentLog->stopAt ? 0 : 1;
}

int32_t logReceive(SessionHandle, int32_t received, int32_t) {
  currentLog->calls.emplace_back(received, 0);
  return currentLog->calls.size() - 1 == currentLog->stopAt ? 0 : 1;
}

// A session over a stream that takes whatever is sent and answers nothing,
// its send progress logged with the given caller value.
struct LoggedSend {
  explicit LoggedSend(int32_t value, size_t stopAt = SIZE_MAX)
      : stream(attachScript(session, {{"", {}}})), log(stopAt) {
    session.setSendProgress(logSend, value);
  }

  // Members are initialised in this order, and it matters: attachScript needs the finished session
  // to give the stream, and the log must be registered before the session is given its callback.
  MailSession session;
  ScriptedStream& stream;
  ProgressLog log;
};

TEST(MailSessionSend, BlocksOf32768WithProgressBeforeEachAndOnceAtTheEnd) {
  const std::string text(100000, 'x');
  LoggedSend run(5);
  ASSERT_TRUE(run.session.send(text, true));
  EXPECT_EQ(run.stream.sent, text);
  EXPECT_EQ(run.stream.sendCalls, 4);
  // 100000 bytes are three blocks of 32768 and one of 1696. That makes four sends, each preceded
  // by a call with the bytes sent so far, and a fifth call with the full count.
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {0, 100000}, {32768, 100000}, {65536, 100000}, {98304, 100000}, {100000, 100000}};
  EXPECT_EQ(run.log.calls, expected);

  // Commands are sent without progress.
  run.log.calls.clear();
  ASSERT_TRUE(run.session.send("NOOP\r\n"));
  EXPECT_TRUE(run.log.calls.empty());
}

// The first call comes before the first block, so a stop there leaves the stream without a single
// byte. The connection is closed all the same.
TEST(MailSessionSend, ProgressThatStopsAtItsFirstCallSendsNothing) {
  LoggedSend run(0, 0);
  EXPECT_FALSE(run.session.send(std::string(70000, 'y'), true));
  EXPECT_EQ(run.session.lastError, EMAIL_ERR_ABORTED);
  EXPECT_TRUE(run.stream.sent.empty());
  EXPECT_TRUE(run.stream.closed);
  EXPECT_FALSE(run.session.connected());
  EXPECT_EQ(run.log.calls.size(), 1u);
}

TEST(MailSessionSend, ProgressThatStopsLaterLeavesNoFinalCall) {
  // Call 0 lets the first block of 32768 out and call 1 stops the second. A final call would have
  // been a third entry in the log.
  LoggedSend run(0, 1);
  EXPECT_FALSE(run.session.send(std::string(70000, 'y'), true));
  EXPECT_EQ(run.session.lastError, EMAIL_ERR_ABORTED);
  EXPECT_EQ(run.stream.sent.size(), 32768u);
  EXPECT_EQ(run.log.calls.size(), 2u);
}

// Not even the closing call is made, so a callback never sees a total of 0.
TEST(MailSessionSend, EmptyTextSendsNothingAndCallsNoOne) {
  LoggedSend run(0);
  EXPECT_TRUE(run.session.send("", true));
  EXPECT_EQ(run.stream.sendCalls, 0);
  EXPECT_TRUE(run.log.calls.empty());
}

TEST(MailSessionSend, StaleInputIsDiscardedBeforeACommand) {
  MailSession session;
  // The first exchange waits for no command, so its two lines are already there when NOOP is sent.
  // Were they kept, readReply would take the late "+OK" line as the answer to NOOP.
  ScriptedStream& stream = attachScript(
      session, {{"", {"+OK late reply to something\r\n", "more\r\n"}}, {"NOOP\r\n", {"+OK fresh\r\n"}}});
  ASSERT_TRUE(session.send("NOOP\r\n"));
  ASSERT_TRUE(session.readReply(ReplyShape::Pop3StatusLine));
  EXPECT_EQ(session.lastResponse().value_or(""), "+OK fresh\r\n");
  EXPECT_TRUE(stream.finished());
}

TEST(MailSessionRead, ReceiveProgressBeforeEachWaitAndAtTheEnd) {
  MailSession session;
  attachScript(session, {{"", {"+OK\r\n", "line\r\n", ".\r\n"}}});
  ProgressLog log;
  session.setReceiveProgress(logReceive, 0);
  ASSERT_TRUE(session.readReply(ReplyShape::Pop3MultiLine, true));
  // The segments are 5, 6 and 3 bytes long. The calls before the three waits report 0, 5 and 11,
  // and the last one reports the whole 14.
  const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 0}, {5, 0}, {11, 0}, {14, 0}};
  EXPECT_EQ(log.calls, expected);
}

TEST(MailSessionRead, ReceiveProgressThatStopsClosesTheConnection) {
  MailSession session;
  ScriptedStream& stream = attachScript(session, {{"", {"+OK\r\n", "line\r\n", ".\r\n"}}});
  // Call 0 lets the status line in, and call 1, made before the next wait, stops the reading. The
  // 5 bytes received by then are not kept as a response.
  ProgressLog log(1);
  session.setReceiveProgress(logReceive, 0);
  EXPECT_FALSE(session.readReply(ReplyShape::Pop3MultiLine, true));
  EXPECT_EQ(session.lastError, EMAIL_ERR_ABORTED);
  EXPECT_FALSE(session.lastResponse().has_value());
  EXPECT_TRUE(stream.closed);
}

TEST(MailSessionSettings, TimeOutAndCallbacks) {
  MailSession session;
  EXPECT_EQ(session.timeoutSeconds(), 30);
  session.setTimeout(7);
  // A negative time-out is ignored and leaves the 7 in place, while 0 is accepted as a value.
  session.setTimeout(-1);
  EXPECT_EQ(session.timeoutSeconds(), 7);
  session.setTimeout(0);
  EXPECT_EQ(session.timeoutSeconds(), 0);

  // Each setter returns the callback it replaces, null if there was none, and null removes the
  // current one. Nothing is sent or read here, so the callbacks never run and need no ProgressLog.
  EXPECT_EQ(session.setSendProgress(logSend, 3), nullptr);
  EXPECT_EQ(session.setSendProgress(nullptr, 0), &logSend);
  EXPECT_EQ(session.setReceiveProgress(logReceive, 3), nullptr);
  EXPECT_EQ(session.setReceiveProgress(nullptr, 0), &logReceive);
}

}  // namespace
}  // namespace kvo
