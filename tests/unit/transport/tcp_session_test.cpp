// Sessions over real loopback sockets against a scripted peer: connecting,
// segmented replies, time-outs, hang-ups, and the dialog send's whole
// dialogue.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <new>
#include <string>

#include "compose/composed_message.h"
#include "core/base64.h"
#include "platform/host_name.h"
#include "scripted_peer.h"
#include "transport/byte_stream.h"
#include "transport/outgoing_text.h"
#include "transport/pop3_session.h"
#include "transport/smtp_session.h"

namespace kvo {
namespace {

using test::ScriptedPeer;
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a test can't distort the measured
// wait.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Works for both Pop3Session and SmtpSession. It only stores host and port; the connection is made
// later by connect(), open(), dialogSend() or by hello() falling back to a new connection, so it
// has to run before those.
template <class Session>
void openTo(Session& session, const char* host, uint16_t port) {
  session.setHost(host);
  session.setPort(port);
}

TEST(TcpSession, SegmentedReplyOverADottedAddress) {
  // The pauses split the reply in two places, the second between the CR and the LF. A reader that
  // ended the line at the CR, or took each arrival for a whole reply, would fail the comparison
  // below.
  ScriptedPeer peer({ScriptedPeer::send("+OK Dovecot "), ScriptedPeer::pause(30),
                     ScriptedPeer::send("ready.\r"), ScriptedPeer::pause(30), ScriptedPeer::send("\n")});
  Pop3Session session;
  openTo(session, "127.0.0.1", peer.port());
  ASSERT_TRUE(session.connect()) << session.lastError;
  EXPECT_EQ(session.lastResponse().value_or(""), "+OK Dovecot ready.\r\n");
  session.close();
  peer.finish();
  EXPECT_TRUE(peer.problems.empty());
}

TEST(TcpSession, NamesAreResolvedAndEveryAddressTried) {
  ScriptedPeer peer({ScriptedPeer::send("+OK\r\n")});
  Pop3Session session;
  openTo(session, "localhost", peer.port());
  EXPECT_TRUE(session.connect()) << session.lastError;
  session.close();
}

TEST(TcpSession, UnresolvableNameAndClosedPort) {
  Pop3Session unknown;
  // The top-level domain .invalid is reserved and never registered, so the lookup fails on a
  // normally set up network.
  openTo(unknown, "no-such-host.invalid", 110);
  EXPECT_FALSE(unknown.connect());
  EXPECT_EQ(unknown.lastError, EMAIL_ERR_HOST_NOT_FOUND);
  EXPECT_FALSE(unknown.connected());

  // Declared outside the block because the port number must outlive the peer that held it.
  uint16_t closedPort = 0;
  {
    // A port that was just free: nothing listens there now.
    ScriptedPeer gone({ScriptedPeer::close()});
    closedPort = gone.port();
    // A plain socket gives the peer the one connection its script is there to close. The session
    // under test isn't used for this, so its own connect below is its first.
    const kvo_socket_t probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(closedPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    kvo_close_socket(probe);
  }
  Pop3Session refused;
  openTo(refused, "127.0.0.1", closedPort);
  EXPECT_FALSE(refused.connect());
  // The address itself was valid, so the error must differ from the one for a name that can't be
  // found.
  EXPECT_EQ(refused.lastError, EMAIL_ERR_SOCKET);
  EXPECT_FALSE(refused.connected());
}

TEST(TcpSession, ReplyThatNeverComesTimesOutAfterTheTimeOut) {
  // The script ends after NOOP without an answer. The error expected is a time-out and not a
  // closed connection, so the test relies on the peer keeping the socket open after its last step.
  ScriptedPeer peer({ScriptedPeer::send("+OK\r\n"), ScriptedPeer::expect("NOOP\r\n")});
  Pop3Session session;
  openTo(session, "127.0.0.1", peer.port());
  session.setTimeout(1);
  ASSERT_TRUE(session.connect());
  ASSERT_TRUE(session.send("NOOP\r\n"));
  const auto start = Clock::now();
  EXPECT_FALSE(session.readReply(ReplyShape::Pop3StatusLine));
  const double waited = secondsSince(start);
  EXPECT_EQ(session.lastError, EMAIL_ERR_TIMEOUT);
  // The limit set above is one second. Less than 0.9 would mean the read gave up early, 3.0 or
  // more that it waited far beyond the limit.
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 3.0);
  // After a time-out there is no response to read and the session is closed, so nothing arriving
  // later can be matched to another command.
  EXPECT_FALSE(session.lastResponse().has_value());
  EXPECT_FALSE(session.connected());
  peer.finish();
  EXPECT_TRUE(peer.problems.empty());
}

// The reply to RETR 1 comes after the time-out, once RETR 2 has been asked
// for: taken as RETR 2's, the caller would delete message 2 unread. The
// session that timed out is closed, and RETR 2 is never sent.
TEST(TcpSession, LateReplyIsNeverTakenForTheNextCommand) {
  ScriptedPeer peer(
      {ScriptedPeer::send("+OK\r\n"), ScriptedPeer::expect("USER u\r\n"), ScriptedPeer::send("+OK\r\n"),
       ScriptedPeer::expect("PASS p\r\n"), ScriptedPeer::send("+OK\r\n"), ScriptedPeer::expect("RETR 1\r\n"),
       ScriptedPeer::pause(1400), ScriptedPeer::send("+OK\r\nSubject: one\r\n\r\nmessage one\r\n.\r\n")});
  Pop3Session session;
  openTo(session, "127.0.0.1", peer.port());
  // One second against the script's pause of 1400 ms: the reply to RETR 1 is sent about 0.4 s
  // after the session has given up.
  session.setTimeout(1);
  ASSERT_TRUE(session.connect());
  ASSERT_TRUE(session.login("u", "p")) << session.lastError;
  std::string text;
  EXPECT_FALSE(session.retrieve(1, false, false, text));
  EXPECT_EQ(session.lastError, EMAIL_ERR_TIMEOUT);
  // Fails at once with a different code: the earlier time-out closed the session, so this is no
  // second wait. markForDelete() below must fail the same way, or a message nobody has read could
  // be deleted.
  EXPECT_FALSE(session.retrieve(2, false, false, text));
  EXPECT_EQ(session.lastError, EMAIL_ERR_CONNECTION_CLOSED);
  EXPECT_EQ(text.find("message one"), std::string::npos);
  EXPECT_FALSE(session.markForDelete(2));
  EXPECT_EQ(session.lastError, EMAIL_ERR_CONNECTION_CLOSED);
  // Checks the peer's side too: the session's return values alone wouldn't show whether a command
  // had still gone out on the wire.
  const std::string received = peer.finish();
  EXPECT_EQ(received.find("RETR 2"), std::string::npos) << received;
  EXPECT_EQ(received.find("DELE"), std::string::npos) << received;
}

// A one-line reply read as a multi-line one: the end mark never comes.
TEST(TcpSession, ReadWithTheWrongShapeWaitsForATerminatorThatNeverComes) {
  ScriptedPeer peer(
      {ScriptedPeer::send("+OK\r\n"), ScriptedPeer::expect("STAT\r\n"), ScriptedPeer::send("+OK 2 320\r\n")});
  Pop3Session session;
  openTo(session, "127.0.0.1", peer.port());
  session.setTimeout(1);
  ASSERT_TRUE(session.connect());
  ASSERT_TRUE(session.send("STAT\r\n"));
  // The multi-line shape ends only at a line holding a single dot. "+OK 2 320" is complete as a
  // status line, but here the read goes on until the time-out.
  EXPECT_FALSE(session.readReply(ReplyShape::Pop3MultiLine));
  EXPECT_EQ(session.lastError, EMAIL_ERR_TIMEOUT);
  session.close();
}

TEST(TcpSession, ConnectionClosedMidReply) {
  // The hang-up comes after the status line and part of a header, but before the end mark. The
  // short pause lets that part arrive ahead of the close.
  ScriptedPeer peer({ScriptedPeer::send("+OK\r\n"), ScriptedPeer::expect("RETR 1\r\n"),
                     ScriptedPeer::send("+OK 100 octets\r\nSubject: cut off"), ScriptedPeer::pause(20),
                     ScriptedPeer::close()});
  Pop3Session session;
  openTo(session, "127.0.0.1", peer.port());
  ASSERT_TRUE(session.connect());
  ASSERT_TRUE(session.send("RETR 1\r\n"));
  EXPECT_FALSE(session.readReply(ReplyShape::Pop3MultiLine));
  EXPECT_EQ(session.lastError, EMAIL_ERR_CONNECTION_CLOSED);
  // The part that did arrive is not offered as a response, so a caller can't mistake a cut-off
  // message for a whole one.
  EXPECT_FALSE(session.lastResponse().has_value());
}

TEST(TcpSession, LargeReplyArrivesWhole) {
  std::string body;
  for (int line = 0; line < 40000; ++line)
    body += (line % 7 == 0 ? "..dotted line " : "line ") + std::to_string(line) + "\r\n";
  ScriptedPeer peer({ScriptedPeer::send("+OK\r\n"), ScriptedPeer::expect("RETR 1\r\n"),
                     ScriptedPeer::send("+OK\r\n" + body + ".\r\n")});
  Pop3Session session;
  openTo(session, "127.0.0.1", peer.port());
  ASSERT_TRUE(session.connect());
  ASSERT_TRUE(session.send("RETR 1\r\n"));
  ASSERT_TRUE(session.readReply(ReplyShape::Pop3MultiLine));
  // 5 is the length of "+OK\r\n" and 3 that of ".\r\n". The sum holds only if readReply() keeps
  // the reply as it came, with doubled dots and end mark still in it.
  EXPECT_EQ(session.lastResponse()->size(), 5 + body.size() + 3);
  session.close();
}

// The peer reads only after a pause, so the socket's buffers fill and
// sends go out partly; every byte must still arrive, in order.
TEST(TcpSession, LargeSendToASlowReaderArrivesWhole) {
  std::string text;
  // Numbered lines make each stretch of the text different, so a lost, repeated or swapped part
  // changes the comparison.
  for (int line = 0; text.size() < 12'000'000; ++line) text += "line " + std::to_string(line) + "\r\n";
  ScriptedPeer peer({ScriptedPeer::send("+OK\r\n"), ScriptedPeer::pause(300), ScriptedPeer::expect(text)});
  Pop3Session session;
  openTo(session, "127.0.0.1", peer.port());
  ASSERT_TRUE(session.connect());
  ASSERT_TRUE(session.send(text)) << session.lastError;
  session.close();
  const std::string& received = peer.finish();
  EXPECT_TRUE(peer.problems.empty());
  EXPECT_EQ(received.size(), text.size());
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both 12 MB strings on a mismatch.
  EXPECT_TRUE(received == text);
}

// Builds the greeting from the same platform call that names this machine, so the scripts hold on
// any host. If there is no name, the script expects "?" in its place.
std::string ehlo() { return "EHLO " + platform::officialHostName().value_or("?") + "\r\n"; }

// Uses EXPECT and not ASSERT because ASSERT returns without a value, which a function returning a
// message can't do. A failed step is reported, but the message is still returned.
ComposedMessage dialogMessage() {
  ComposedMessage message;
  EXPECT_TRUE(message.addAuthor("sender@example.test", nullptr));
  EXPECT_TRUE(message.addRecipient("alice@example.test", nullptr, RECIPIENT_TO));
  EXPECT_TRUE(message.setSubject("Dialog"));
  EXPECT_TRUE(message.setBody("body\r\n", "plain", "us-ascii", ENCODING_7BIT));
  return message;
}

TEST(SmtpDialogSend, ConnectsLogsInSendsAndQuits) {
  // The EHLO reply comes in two parts: "250-" says more lines follow, "250 " marks the last. The
  // pause between them means a session that stopped at the first line would miss the AUTH line.
  ScriptedPeer peer({ScriptedPeer::send("220 localhost ESMTP\r\n"),
                     ScriptedPeer::expect(ehlo()),
                     ScriptedPeer::send("250-localhost\r\n"),
                     ScriptedPeer::pause(20),
                     ScriptedPeer::send("250 AUTH LOGIN\r\n"),
                     ScriptedPeer::expect("AUTH LOGIN\r\n"),
                     ScriptedPeer::send("334 VXNlcm5hbWU6\r\n"),
                     ScriptedPeer::expect(encodeBase64("alice") + "\r\n"),
                     ScriptedPeer::send("334 UGFzc3dvcmQ6\r\n"),
                     ScriptedPeer::expect(encodeBase64("alicepw") + "\r\n"),
                     ScriptedPeer::send("235 ok\r\n"),
                     ScriptedPeer::expect("MAIL FROM:<sender@example.test>\r\n"),
                     ScriptedPeer::send("250 OK\r\n"),
                     ScriptedPeer::expect("RCPT TO:<alice@example.test>\r\n"),
                     ScriptedPeer::send("250 Ok\r\n"),
                     ScriptedPeer::expect("DATA\r\n"),
                     ScriptedPeer::send("354 go\r\n"),
                     ScriptedPeer::expectUpTo("\r\n.\r\n"),
                     ScriptedPeer::send("250 queued\r\n"),
                     ScriptedPeer::expect("QUIT\r\n"),
                     ScriptedPeer::send("221 bye\r\n")});
  ComposedMessage message = dialogMessage();
  SmtpSession session;
  openTo(session, "127.0.0.1", peer.port());
  session.setCredentials("alice", "alicepw");
  ASSERT_TRUE(session.dialogSend(message, true, false, false)) << session.lastError;
  EXPECT_FALSE(session.connected());
  EXPECT_FALSE(message.outputText.empty());  // kept: the caller did not ask to empty it
  const std::string& received = peer.finish();
  EXPECT_TRUE(peer.problems.empty()) << (peer.problems.empty() ? "" : peer.problems[0]);
  // Guards the substr() below: with fewer than two characters, size() - 2 would wrap around.
  ASSERT_GE(message.outputText.size(), 2u);
  // The end mark needs a line break before its dot, and a text ending in one supplies it. Both
  // "body" and "body\r\n" therefore go out as "body\r\n.\r\n", without an extra blank line. The
  // plain comparison works because no line of this message starts with a dot, which would be
  // doubled on the wire.
  const bool ended = message.outputText.substr(message.outputText.size() - 2) == "\r\n";
  const std::string tail = "DATA\r\n" + message.outputText + (ended ? "" : "\r\n") + ".\r\nQUIT\r\n";
  ASSERT_GE(received.size(), tail.size());
  EXPECT_EQ(received.substr(received.size() - tail.size()), tail);
  EXPECT_NE(message.outputText.find("Subject: Dialog\r\n"), std::string::npos);
}

TEST(SmtpDialogSend, RefusedLoginQuitsAndKeepsItsReason) {
  // This server's reply to EHLO offers no AUTH, yet the script expects AUTH LOGIN: a requested
  // login is tried anyway.
  ScriptedPeer peer(
      {ScriptedPeer::send("220 localhost\r\n"), ScriptedPeer::expect(ehlo()),
       ScriptedPeer::send("250 localhost\r\n"), ScriptedPeer::expect("AUTH LOGIN\r\n"),
       ScriptedPeer::send("334 VXNlcm5hbWU6\r\n"), ScriptedPeer::expect(encodeBase64("alice") + "\r\n"),
       ScriptedPeer::send("334 UGFzc3dvcmQ6\r\n"), ScriptedPeer::expect(encodeBase64("wrong") + "\r\n"),
       ScriptedPeer::send("535 5.7.8 Authentication credentials invalid\r\n"),
       ScriptedPeer::expect("QUIT\r\n"), ScriptedPeer::send("221 bye\r\n")});
  ComposedMessage message = dialogMessage();
  SmtpSession session;
  openTo(session, "127.0.0.1", peer.port());
  session.setCredentials("alice", "wrong");
  EXPECT_FALSE(session.dialogSend(message, true, false, false));
  // The QUIT that follows the 535 is answered with a 221. That success must not replace the error
  // of the login.
  EXPECT_EQ(session.lastError, EMAIL_ERR_LOGIN_FAILED);
  EXPECT_FALSE(session.connected());
  EXPECT_TRUE(message.outputText.empty());
  const std::string& received = peer.finish();
  EXPECT_TRUE(peer.problems.empty()) << (peer.problems.empty() ? "" : peer.problems[0]);
  EXPECT_EQ(received.find("MAIL"), std::string::npos);
}

// A server that refuses EHLO and hangs up: the reply is read, every later
// send fails.
class RefusesEhloThenHangsUp final : public ByteStream {
 public:
  // Reports a time-out at once when nothing is pending, so the test never really waits.
  IoStatus waitReadable(int32_t) override { return pending_.empty() ? IoStatus::TimedOut : IoStatus::Ok; }
  // Hands out at most `capacity` bytes and removes just those, so a small buffer gets the rest of
  // the reply on the next call.
  IoStatus receive(char* buffer, size_t capacity, size_t& received) override {
    received = pending_.copy(buffer, capacity);
    pending_.erase(0, received);
    return IoStatus::Ok;
  }
  // The first send succeeds whatever its content and queues the 421; from the second on, sends_ is
  // above 0 and the call fails. The session can thus read the refusal of EHLO but can't send HELO
  // on this stream.
  IoStatus send(std::string_view, int32_t) override {
    if (sends_++ > 0) return IoStatus::Failed;
    pending_ = "421 4.7.0 closing\r\n";
    return IoStatus::Ok;
  }
  bool close() override { return true; }

 private:
  std::string pending_;
  int sends_ = 0;
};

// hello() starts on the attached stream, where EHLO is refused and HELO can't be sent. It then
// connects to the host and port set by openTo(), reads the 220 greeting and sends HELO there. The
// peer must see HELO alone, without a second try at EHLO.
TEST(SmtpHelloFallback, HeloThatCannotBeSentGoesOverANewConnection) {
  ScriptedPeer peer({ScriptedPeer::send("220 localhost ESMTP\r\n"),
                     ScriptedPeer::expect("HELO " + platform::officialHostName().value_or("?") + "\r\n"),
                     ScriptedPeer::send("250 localhost\r\n")});
  SmtpSession session;
  openTo(session, "127.0.0.1", peer.port());
  session.attachStream(std::make_unique<RefusesEhloThenHangsUp>());
  ASSERT_TRUE(session.hello()) << session.lastError;
  EXPECT_FALSE(session.extendedHello());
  EXPECT_TRUE(session.connected());
  EXPECT_EQ(session.lastResponse().value_or(""), "250 localhost\r\n");
  session.close();
  const std::string& received = peer.finish();
  EXPECT_TRUE(peer.problems.empty()) << (peer.problems.empty() ? "" : peer.problems[0]);
  EXPECT_EQ(received.find("EHLO"), std::string::npos);
}

TEST(SmtpHelloFallback, NewConnectionRefusedKeepsItsReason) {
  // The new connection is greeted with a 554, so the session says QUIT and gives up. lastError
  // must name the refusing reply, not the failed send that came before it or the outcome of QUIT.
  ScriptedPeer peer({ScriptedPeer::send("554 no service\r\n"), ScriptedPeer::expect("QUIT\r\n"),
                     ScriptedPeer::send("221 bye\r\n")});
  SmtpSession session;
  openTo(session, "127.0.0.1", peer.port());
  session.attachStream(std::make_unique<RefusesEhloThenHangsUp>());
  EXPECT_FALSE(session.hello());
  EXPECT_EQ(session.lastError, EMAIL_ERR_SERVER_REPLY);
  EXPECT_FALSE(session.connected());
  const std::string& received = peer.finish();
  EXPECT_TRUE(peer.problems.empty()) << (peer.problems.empty() ? "" : peer.problems[0]);
  EXPECT_EQ(received, "QUIT\r\n");
}

// A return of 0 asks the session to stop. Here that happens on the first call, before text has
// gone out.
int32_t stopAtOnce(SessionHandle, int32_t, int32_t, int32_t) { return 0; }

TEST(SmtpDialogSend, ProgressStoppingAtOnceSendsNoByteOfTheText) {
  // The script ends at the 354 with no QUIT: in the data phase a server would read QUIT as a line
  // of the message, so closing is the only way out.
  ScriptedPeer peer(
      {ScriptedPeer::send("220 localhost\r\n"), ScriptedPeer::expect(ehlo()),
       ScriptedPeer::send("250 localhost\r\n"), ScriptedPeer::expect("MAIL FROM:<sender@example.test>\r\n"),
       ScriptedPeer::send("250 OK\r\n"), ScriptedPeer::expect("RCPT TO:<alice@example.test>\r\n"),
       ScriptedPeer::send("250 Ok\r\n"), ScriptedPeer::expect("DATA\r\n"), ScriptedPeer::send("354 go\r\n")});
  ComposedMessage message = dialogMessage();
  SmtpSession session;
  openTo(session, "127.0.0.1", peer.port());
  session.setSendProgress(stopAtOnce, 0);
  // The last flag turns the progress callback on; the first is off, matching a script without a
  // login.
  EXPECT_FALSE(session.dialogSend(message, false, false, true));
  EXPECT_EQ(session.lastError, EMAIL_ERR_ABORTED);
  EXPECT_FALSE(session.connected());
  const std::string& received = peer.finish();
  EXPECT_TRUE(peer.problems.empty()) << (peer.problems.empty() ? "" : peer.problems[0]);
  // "DATA\r\n" is six characters long. Finding it at the very end shows that no byte of the text
  // followed.
  EXPECT_EQ(received.substr(received.size() - 6), "DATA\r\n");
}

// A data-phase text that fails as told after `good` chunks of lines.
class FailingText final : public OutgoingText {
 public:
  enum class Failure { Memory, RunsOut };
  FailingText(int good, Failure failure) : good_(good), failure_(failure) {}
  // Claims eight blocks, more than any case below hands out (six at most), so the session still
  // expects text when the failure comes.
  size_t size() const override { return 8 * MailSession::kBlockSize; }
  // Hands out `good` full chunks, then throws or returns an empty view. The empty view counts as
  // an early end because size() promised more. The returned view points into `scratch`, so it
  // holds only until that string is changed.
  std::string_view next(size_t max, std::string& scratch) override {
    if (handed_ == good_) {
      if (failure_ == Failure::Memory) throw std::bad_alloc();
      return {};
    }
    ++handed_;
    scratch.assign(max, 'x');
    // Makes lines of 64 bytes: 62 times x, then CR at index 62 and LF at 63, and again at 126 and
    // 127. No line holds a dot, so any end mark found on the wire came from the session.
    for (size_t i = 63; i < scratch.size(); i += 64) scratch[i - 1] = '\r', scratch[i] = '\n';
    return scratch;
  }

 private:
  int good_;
  Failure failure_;
  int handed_ = 0;
};

// Lets the first call through, when nothing has been sent, and stops at the next one with a count
// above 0. Exactly one block has gone out by then.
int32_t stopAtSecondBlock(SessionHandle, int32_t sent, int32_t, int32_t) { return sent == 0 ? 1 : 0; }

// A text that cannot be completed: the server must never see an end mark,
// which would have it queue what went so far (or nothing) as a message, so
// the connection is closed instead.
TEST(SmtpData, ATextThatFailsClosesWithoutTheEndMark) {
  struct Case {
    const char* label;
    int good;
    FailingText::Failure failure;
    bool abortByCaller;
    int32_t code;
  };
  const Case cases[] = {
      {"encoding runs out of memory midway", 3, FailingText::Failure::Memory, false, EMAIL_ERR_NO_MEMORY},
      {"the source ends early", 2, FailingText::Failure::RunsOut, false, EMAIL_ERR_FAILED},
      {"the caller aborts", 6, FailingText::Failure::RunsOut, true, EMAIL_ERR_ABORTED},
      {"out of memory before the first byte", 0, FailingText::Failure::Memory, false, EMAIL_ERR_NO_MEMORY},
  };
  for (const Case& c : cases) {
    // The script has no greeting, as open() is used here and not connect(): it makes the
    // connection without waiting for a 220, and data() can be tested by itself.
    ScriptedPeer peer({ScriptedPeer::expect("DATA\r\n"), ScriptedPeer::send("354 go\r\n")});
    SmtpSession session;
    openTo(session, "127.0.0.1", peer.port());
    ASSERT_TRUE(session.open()) << c.label;
    if (c.abortByCaller) session.setSendProgress(stopAtSecondBlock, 0);
    FailingText text(c.good, c.failure);
    EXPECT_FALSE(session.data(text, c.abortByCaller)) << c.label;
    EXPECT_EQ(session.lastError, c.code) << c.label;
    EXPECT_FALSE(session.connected()) << c.label;
    const std::string received = peer.finish();
    EXPECT_TRUE(peer.problems.empty()) << c.label << ": " << (peer.problems.empty() ? "" : peer.problems[0]);
    // Drops the six bytes of "DATA\r\n". The std::min keeps substr() from throwing if the peer
    // received fewer than that.
    const std::string_view data = std::string_view(received).substr(std::min(received.size(), size_t{6}));
    // What went out of the text, and no end mark after it.
    const size_t sent = c.abortByCaller ? 1 : static_cast<size_t>(c.good);
    // Each chunk is one block: three good chunks give three blocks, none gives an empty text. The
    // aborted case counts one block, since the callback stops it long before its six chunks are
    // used up.
    EXPECT_EQ(data.size(), sent * MailSession::kBlockSize) << c.label;
    EXPECT_EQ(data.find("\r\n.\r\n"), std::string_view::npos) << c.label;
    // Needed beside the search above: with no text sent, an end mark would be just ".\r\n" here,
    // as the line break before it belongs to the DATA command already cut off.
    EXPECT_FALSE(data.ends_with(".\r\n")) << c.label;
  }
}

}  // namespace
}  // namespace kvo
