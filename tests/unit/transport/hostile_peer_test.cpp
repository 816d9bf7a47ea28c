// Servers that try to hold the client for ever or make it hold everything
// they send. Each row runs in a child process of its own, so that its peak
// memory (getrusage of that child alone) and its time can be bounded.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "compose/composed_message.h"
#include "scripted_peer.h"
#include "transport/pop3_session.h"
#include "transport/smtp_session.h"

namespace kvo {
namespace {

using test::ScriptedPeer;
// Handed to the scripts that repeat a text. It is far above the largest memory bound in the table,
// 400 MB, so a client that kept all it was sent would break its row.
constexpr size_t kGiB = size_t{1} << 30;

// Crosses from the child to the parent as raw bytes through a pipe, so it must stay trivially
// copyable: a string or pointer in here would mean nothing in the other process.
struct Outcome {
  int32_t code = 0;
  bool connected = true;
  double seconds = 0;
};

// The rows are filled by position, so a new field must go in at the same place in every row.
struct Row {
  const char* label;
  std::vector<ScriptedPeer::Step> script;
  int32_t timeoutSeconds;
  // What the client does; returns the result code of its last call.
  std::function<int32_t(MailSession&)> act;
  // Selects the session class that run() hands to act. It must agree with act, because the helpers
  // below static_cast the base reference without a check.
  bool pop3;
  int32_t code;
  // Covers act alone; starting the peer and setting up the session are not timed.
  double mostSeconds;
  // Bounds the whole child, including the scripted peer, which lives in the same process.
  long mostMegabytes;
};

// The session comes in by reference, so lastError is read in here, after the call that produced ok
// has run, whatever order the arguments are evaluated in.
int32_t codeOf(MailSession& session, bool ok) { return ok ? EMAIL_SUCCESS : session.lastError; }

int32_t connectOnly(MailSession& session) { return codeOf(session, session.connect()); }

// Ends at the first step that fails and returns its code, so callers go on only on EMAIL_SUCCESS.
int32_t pop3Login(Pop3Session& session) {
  if (!session.connect()) return session.lastError;
  return codeOf(session, session.login("u", "p"));
}

int32_t listSizes(MailSession& base) {
  auto& session = static_cast<Pop3Session&>(base);
  if (const int32_t code = pop3Login(session); code != EMAIL_SUCCESS) return code;
  std::vector<Pop3SizeEntry> entries;
  return codeOf(session, session.sizeList(entries));
}

// Differs from listSizes only in the STAT before LIST. The script answers it with 2 messages, and
// the endless list must then be refused within 3 s and 64 MB, where the row without STAT allows 10
// s and 400 MB.
int32_t statThenListSizes(MailSession& base) {
  auto& session = static_cast<Pop3Session&>(base);
  if (const int32_t code = pop3Login(session); code != EMAIL_SUCCESS) return code;
  if (!session.status(nullptr, nullptr)) return session.lastError;
  std::vector<Pop3SizeEntry> entries;
  return codeOf(session, session.sizeList(entries));
}

// The text is compared only after a successful retrieve, so rows whose reply is cut short report
// the session's own error. The expected text holds neither the status line nor the end mark.
int32_t retrieveOne(MailSession& base) {
  auto& session = static_cast<Pop3Session&>(base);
  if (const int32_t code = pop3Login(session); code != EMAIL_SUCCESS) return code;
  std::string text;
  const bool ok = session.retrieve(1, false, false, text);
  // What was announced is no promise: the text is what came.
  if (ok && text != "Subject: small\r\n\r\nbody\r\n") return EMAIL_ERR_FAILED;
  return codeOf(session, ok);
}

// The body is 32 MiB in a single line, so that plenty is still unsent when the peer resets the
// connection shortly after its 354.
int32_t sendLargeMessage(MailSession& base) {
  auto& session = static_cast<SmtpSession&>(base);
  if (!session.connect()) return session.lastError;
  if (!session.hello()) return session.lastError;
  ComposedMessage message;
  message.addAuthor("a@example.test", nullptr);
  message.addRecipient("b@example.test", nullptr, RECIPIENT_TO);
  message.setBody(std::string(32u << 20, 'x').c_str(), "plain", nullptr, ENCODING_7BIT);
  return codeOf(session, session.sendMessage(message, true, false));
}

// The server's half of pop3Login, greeting first. The expected commands must match the user and
// password given there.
const std::vector<ScriptedPeer::Step> kPop3Login = {
    ScriptedPeer::send("+OK ready\r\n"), ScriptedPeer::expect("USER u\r\n"), ScriptedPeer::send("+OK\r\n"),
    ScriptedPeer::expect("PASS p\r\n"), ScriptedPeer::send("+OK\r\n")};

// Works on a copy, so kPop3Login stays as it is for the next row.
std::vector<ScriptedPeer::Step> afterLogin(std::vector<ScriptedPeer::Step> more) {
  std::vector<ScriptedPeer::Step> steps = kPop3Login;
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

// The time bound of a row also tells which limit has to act. The endless lines have a time-out of
// 5 s but must fail within 3 s, so it is the amount received that ends them and not the clock.
std::vector<Row> rows() {
  using P = ScriptedPeer;
  // In the row with one byte every 0.4 s, each byte comes well within the time-out of 1 s, and the
  // whole line of 32 bytes would take about 12.8 s. A time-out started afresh by each byte would
  // never expire; the bound of 3 s demands one for the whole wait.
  return {
      {"silence", {P::pause(5000)}, 1, connectOnly, false, EMAIL_ERR_TIMEOUT, 3, 64},
      {"close at once", {P::close()}, 1, connectOnly, false, EMAIL_ERR_CONNECTION_CLOSED, 2, 64},
      {"endless line", {P::repeat("x", kGiB)}, 5, connectOnly, false, EMAIL_ERR_SERVER_REPLY, 3, 64},
      {"endless continuation lines",
       {P::repeat("250-more\r\n", kGiB)},
       5,
       connectOnly,
       false,
       EMAIL_ERR_SERVER_REPLY,
       3,
       64},
      {"endless POP3 status line",
       {P::repeat("+OK ", kGiB)},
       5,
       connectOnly,
       true,
       EMAIL_ERR_SERVER_REPLY,
       3,
       64},
      {"one byte every 0.4 s",
       {P::drip("220 slowly, one byte at a time\r\n", 400)},
       1,
       connectOnly,
       false,
       EMAIL_ERR_TIMEOUT,
       3,
       64},
      {"reset mid-DATA",
       {P::send("220 hi\r\n"), P::expectUpTo("\r\n"), P::send("250 ok\r\n"), P::expectUpTo("\r\n"),
        P::send("250 ok\r\n"), P::expectUpTo("\r\n"), P::send("250 ok\r\n"), P::expect("DATA\r\n"),
        P::send("354 go\r\n"), P::pause(100), P::reset()},
       5,
       sendLargeMessage,
       false,
       EMAIL_ERR_SOCKET,
       5,
       256},
      {"RETR without end mark, then silence",
       afterLogin({P::expect("RETR 1\r\n"), P::send("+OK\r\nSubject: cut\r\n\r\nno end"), P::pause(5000)}), 1,
       retrieveOne, true, EMAIL_ERR_TIMEOUT, 3, 64},
      {"RETR without end mark, then close",
       afterLogin({P::expect("RETR 1\r\n"), P::send("+OK\r\nSubject: cut\r\n\r\nno end"), P::close()}), 1,
       retrieveOne, true, EMAIL_ERR_CONNECTION_CLOSED, 2, 64},
      {"1 GiB LIST", afterLogin({P::expect("LIST\r\n"), P::send("+OK\r\n"), P::repeat("1 1\r\n", kGiB)}), 10,
       listSizes, true, EMAIL_ERR_SERVER_REPLY, 10, 400},
      {"1 GiB LIST after STAT",
       afterLogin({P::expect("STAT\r\n"), P::send("+OK 2 20\r\n"), P::expect("LIST\r\n"), P::send("+OK\r\n"),
                   P::repeat("1 1\r\n", kGiB)}),
       10, statThenListSizes, true, EMAIL_ERR_SERVER_REPLY, 3, 64},
      {"status line announcing 1 TB",
       afterLogin({P::expect("RETR 1\r\n"),
                   P::send("+OK 1099511627776 octets\r\nSubject: small\r\n\r\nbody\r\n.\r\n")}),
       2, retrieveOne, true, EMAIL_SUCCESS, 3, 400},
  };
}

// Runs the row in a child; its peak memory is the child's alone.
Outcome run(const Row& row, long& megabytes) {
  int channel[2];
  if (::pipe(channel) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    // Created after the fork, since a thread started before it would not exist in the child.
    ScriptedPeer peer(row.script);
    Pop3Session pop3;
    SmtpSession smtp;
    MailSession& session = row.pop3 ? static_cast<MailSession&>(pop3) : static_cast<MailSession&>(smtp);
    session.setHost("127.0.0.1");
    session.setPort(peer.port());
    session.setTimeout(row.timeoutSeconds);
    // The clock starts once the peer is up and the session is set, just before act connects.
    const auto start = std::chrono::steady_clock::now();
    Outcome outcome;
    outcome.code = row.act(session);
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.connected = session.connected();
    // The outcome is small enough for a pipe to take in one write. _exit then skips destructors
    // and exit handlers, and does not flush output buffers inherited from the parent, which would
    // print their contents twice.
    const ssize_t written = ::write(channel[1], &outcome, sizeof outcome);
    ::_exit(written == sizeof outcome ? 0 : 1);  // the peer's thread goes with the child
  }
  ::close(channel[1]);
  Outcome outcome;
  // Blocks until the child reports or ends. The parent has closed its own writing end by now;
  // otherwise a child that died silently would leave this read waiting for ever instead of
  // returning 0.
  const ssize_t got = ::read(channel[0], &outcome, sizeof outcome);
  ::close(channel[0]);
  int status = 0;
  // wait4 reaps this one child and gives its usage alone. getrusage with RUSAGE_CHILDREN would
  // give the largest peak of all the children so far, so one heavy row would spoil those after it.
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  // Linux counts ru_maxrss in KiB, so 65536 becomes 64.
  megabytes = usage.ru_maxrss / 1024;
  if (got != sizeof outcome) outcome.code = 999;  // the child died
  return outcome;
}

// The checks are EXPECTs, so a row that fails does not keep the later ones from running.
TEST(HostilePeer, EveryRowEndsInTimeWithinItsMemory) {
  for (const Row& row : rows()) {
    long megabytes = 0;
    const Outcome outcome = run(row, megabytes);
    EXPECT_EQ(outcome.code, row.code) << row.label;
    EXPECT_LE(outcome.seconds, row.mostSeconds) << row.label;
    EXPECT_LE(megabytes, row.mostMegabytes) << row.label;
    // Whatever went wrong, the conversation is over.
    if (row.code != EMAIL_SUCCESS) {
      EXPECT_FALSE(outcome.connected) << row.label;
    }
    std::printf("%-40s code %4d  %6.2f s  %5ld MB\n", row.label, outcome.code, outcome.seconds, megabytes);
  }
}

}  // namespace
}  // namespace kvo
