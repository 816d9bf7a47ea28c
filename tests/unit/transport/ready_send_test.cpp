// Sending a ready message text, and the trace that hides credentials.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/base64.h"
#include "platform/host_name.h"
#include "scripted_stream.h"
#include "transport/pop3_session.h"
#include "transport/ready_message_text.h"
#include "transport/session_trace.h"
#include "transport/smtp_session.h"

namespace kvo {
namespace {

using test::attachScript;
using test::ScriptedStream;

// Pulls the text in pieces of at most chunk bytes until an empty piece marks the end. Each piece
// is only a view, so it is copied to out before the next call gets the same scratch buffer.
std::string wholeText(std::string_view input, size_t chunk) {
  ReadyMessageText text(input);
  std::string scratch;
  std::string out;
  for (std::string_view piece = text.next(chunk, scratch); !piece.empty();
       piece = text.next(chunk, scratch)) {
    EXPECT_LE(piece.size(), chunk);
    out.append(piece);
  }
  // The size is asked of a fresh object, as the first has been read to its end. It must count the
  // text as sent, with added CRs, doubled dots and the end mark, and not the length of the input.
  EXPECT_EQ(out.size(), ReadyMessageText(input).size()) << "announced size differs for chunk " << chunk;
  return out;
}

// A lone LF, a lone CR and a CR LF each count as one line end, so "a\r\r\nb" has an empty line in
// the middle. A last line without an end gets one before the closing "." line, and empty input
// gives only that line.
TEST(ReadyMessageText, LineEndsBecomeCrLfAndEveryLeadingDotIsDoubled) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ".\r\n"},
      {"a", "a\r\n.\r\n"},
      {"Subject: x\n\nbody\n", "Subject: x\r\n\r\nbody\r\n.\r\n"},
      {"Subject: x\r\n\r\nbody\r\n", "Subject: x\r\n\r\nbody\r\n.\r\n"},
      {"a\rb\r", "a\r\nb\r\n.\r\n"},
      {"a\r\r\nb", "a\r\n\r\nb\r\n.\r\n"},
      // A first line of "." would end the data phase and turn the rest into commands.
      {".\nQUIT\n", "..\r\nQUIT\r\n.\r\n"},
      {"x\n.\n..\n.x", "x\r\n..\r\n...\r\n..x\r\n.\r\n"},
      {"x\r\n.", "x\r\n..\r\n.\r\n"},
  };
  for (const auto& [input, expected] : cases) {
    // Small chunks split a CR LF or a doubled dot between two calls, so the reader has to remember
    // where it stopped. The output must not depend on the chunk size.
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{32768}})
      EXPECT_EQ(wholeText(input, chunk), expected)
          << "input " << testing::PrintToString(input) << " chunk " << chunk;
  }
}

// What is hidden depends on the command. PASS loses its whole argument, spaces included, since a
// password may contain them; AUTH keeps the mechanism name and APOP the user name. An answer to a
// challenge has no verb to go by, so the flag hides the entire line.
TEST(SessionTrace, CredentialsAreHidden) {
  const struct {
    const char* line;
    bool afterChallenge;
    const char* shown;
  } cases[] = {
      {"PASS alicepw", false, "PASS <hidden>"},
      {"pass bob secret", false, "pass <hidden>"},
      {"AUTH PLAIN AGFsaWNlAGFsaWNlcHc=", false, "AUTH PLAIN <hidden>"},
      {"AUTH LOGIN", false, "AUTH LOGIN"},
      {"YWxpY2U=", true, "<hidden>"},
      {"APOP alice c4c9334bac560ecc979e58001b3e22fb", false, "APOP alice <hidden>"},
      {"USER alice", false, "USER alice"},
      {"MAIL FROM:<a@b>", false, "MAIL FROM:<a@b>"},
  };
  for (const auto& c : cases) EXPECT_EQ(redactedCommand(c.line, c.afterChallenge), c.shown) << c.line;
  // These replies make the next sent line a secret. A "+" counts alone or before a space, but
  // "+OK" is an ordinary positive reply although it starts with the same character.
  EXPECT_TRUE(isChallenge("334 VXNlcm5hbWU6"));
  EXPECT_TRUE(isChallenge("+ "));
  EXPECT_TRUE(isChallenge("+"));
  EXPECT_FALSE(isChallenge("+OK ready"));
  EXPECT_FALSE(isChallenge("250 OK"));
}

struct TraceLine {
  int32_t direction;
  std::string line;
};
// Shared by the trace tests, because the callback is a plain function; each of them clears it
// first.
std::vector<TraceLine> traced;
// Checks on each call that the registered value comes back and that the length agrees with the
// terminating zero, so a line has no zero byte inside.
void collect(int32_t value, int32_t direction, const char* line, int32_t length) {
  EXPECT_EQ(value, 42);
  EXPECT_EQ(std::string(line).size(), static_cast<size_t>(length));
  traced.push_back({direction, std::string(line, static_cast<size_t>(length))});
}

// The expected EHLO depends on the machine running the test, so the name is looked up here at run
// time instead of being written into the script.
std::string ehlo() { return "EHLO " + platform::officialHostName().value_or("?") + "\r\n"; }

TEST(SmtpSendText, LoginIsTracedWithoutSecretsAndDuplicatesGetOneRcpt) {
  traced.clear();
  SmtpSession session;
  session.trace().set(collect, 42);
  // The empty command of the first exchange stands for the greeting, which the server sends
  // unasked. The script has one RCPT for b although the call below names it twice.
  ScriptedStream& server = attachScript(session, {{"", {"220 ready\r\n"}},
                                                  {ehlo(), {"250-localhost\r\n250 AUTH LOGIN\r\n"}},
                                                  {"AUTH LOGIN\r\n", {"334 VXNlcm5hbWU6\r\n"}},
                                                  {encodeBase64("alice") + "\r\n", {"334 UGFzc3dvcmQ6\r\n"}},
                                                  {encodeBase64("alicepw") + "\r\n", {"235 ok\r\n"}},
                                                  {"MAIL FROM:<a@example.org>\r\n", {"250 ok\r\n"}},
                                                  {"RCPT TO:<b@example.org>\r\n", {"250 ok\r\n"}},
                                                  {"RCPT TO:<c@example.org>\r\n", {"250 ok\r\n"}},
                                                  {"DATA\r\n", {"354 go\r\n"}},
                                                  {"Subject: s\r\n\r\n..dot\r\n.\r\n", {"250 queued\r\n"}}});
  ASSERT_TRUE(session.greeting() && session.hello()) << session.lastError;
  session.setCredentials("alice", "alicepw");
  ASSERT_TRUE(session.login()) << session.lastError;
  ASSERT_TRUE(session.sendText("a@example.org", {"b@example.org", "c@example.org", "b@example.org"},
                               "Subject: s\n\n.dot\n", nullptr, 0))
      << session.lastError;
  EXPECT_TRUE(server.finished()) << (server.mismatches.empty() ? "" : server.mismatches[0]);

  std::string all;
  for (const auto& t : traced) all += (t.direction == TRACE_DIRECTION_SENT ? "> " : "< ") + t.line + "\n";
  // The search is for the Base64 forms, since those are what went over the wire; the user name
  // must be hidden just like the password.
  EXPECT_EQ(all.find(encodeBase64("alicepw")), std::string::npos) << all;
  EXPECT_EQ(all.find(encodeBase64("alice")), std::string::npos) << all;
  EXPECT_NE(
      all.find("> AUTH LOGIN\n< 334 VXNlcm5hbWU6\n> <hidden>\n< 334 UGFzc3dvcmQ6\n> <hidden>\n< 235 ok\n"),
      std::string::npos)
      << all;
  // The message text is traced as one line with its size as sent: 12 + 2 + 7 + 3 = 24 bytes for
  // the header, the empty line, "..dot" and the end mark.
  EXPECT_NE(all.find("> (message text, 24 bytes)\n< 250 queued\n"), std::string::npos) << all;
}

// Addresses are put between angle brackets in a command line. "x@y> NOTIFY=NEVER" would close the
// bracket and add a parameter, and CR LF would start a new command. One bad address refuses the
// whole call, even after a good one.
TEST(SmtpSendText, EnvelopeIsCheckedBeforeAnythingIsSent) {
  const struct {
    std::optional<std::string_view> from;
    std::vector<std::string_view> to;
    int32_t code;
  } cases[] = {
      {"a@b", {}, EMAIL_ERR_NO_RECIPIENT},
      {"a@b", {"x@y> NOTIFY=NEVER"}, EMAIL_ERR_INVALID_ADDRESS},
      {"a@b", {"x@y", ""}, EMAIL_ERR_INVALID_ADDRESS},
      {"a@b", {"x@y\r\nRSET"}, EMAIL_ERR_INVALID_ADDRESS},
      {"a b@c", {"x@y"}, EMAIL_ERR_INVALID_ADDRESS},
      {"<a@c>", {"x@y"}, EMAIL_ERR_INVALID_ADDRESS},
  };
  for (const auto& c : cases) {
    SmtpSession session;
    ScriptedStream& server = attachScript(session, {});
    EXPECT_FALSE(session.sendText(c.from, c.to, "x\n", nullptr, 0));
    EXPECT_EQ(session.lastError, c.code);
    EXPECT_TRUE(server.sent.empty()) << server.sent;
  }
}

// A missing sender gives the empty path "<>". With its only recipient refused, the script ends
// before DATA, and the 550 line stays readable as the last response.
TEST(SmtpSendText, NullSenderAndRefusedRecipient) {
  SmtpSession session;
  ScriptedStream& server = attachScript(
      session, {{"MAIL FROM:<>\r\n", {"250 ok\r\n"}}, {"RCPT TO:<x@y>\r\n", {"550 no such user\r\n"}}});
  EXPECT_FALSE(session.sendText(std::nullopt, {"x@y"}, "x\n", nullptr, 0));
  EXPECT_EQ(session.lastError, EMAIL_ERR_SERVER_REPLY);
  EXPECT_EQ(session.lastResponse().value_or(""), "550 no such user\r\n");
  EXPECT_TRUE(server.finished());
}

TEST(Pop3Trace, PassArgumentIsHiddenAndLongRepliesSummarised) {
  traced.clear();
  Pop3Session session;
  session.trace().set(collect, 42);
  // The reply has 152 lines: the status line, 150 entries and the end mark.
  std::string listing = "+OK 150 messages\r\n";
  for (int i = 1; i <= 150; ++i) listing += std::to_string(i) + " 100\r\n";
  listing += ".\r\n";
  ScriptedStream& server = attachScript(
      session,
      {{"USER bob\r\n", {"+OK\r\n"}}, {"PASS bob secret\r\n", {"+OK in\r\n"}}, {"LIST\r\n", {listing}}});
  ASSERT_TRUE(session.setUserName("bob") && session.setPassword("bob secret"));
  ASSERT_TRUE(session.login()) << session.lastError;
  std::vector<Pop3SizeEntry> sizes;
  ASSERT_TRUE(session.sizeList(sizes)) << session.lastError;
  EXPECT_TRUE(server.finished());
  std::vector<std::string> lines;
  for (const auto& t : traced) lines.push_back(t.line);
  for (const auto& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  ASSERT_GE(lines.size(), 5u);
  // Index 2 because USER and its reply are traced first.
  EXPECT_EQ(lines[2], "PASS <hidden>");
  // The first 100 lines are traced singly: the status line and entries 1 to 99. Left over are
  // entries 100 to 150, 51 lines of 9 bytes, and the 3 bytes of the end mark: 459 + 3 = 462.
  EXPECT_EQ(lines.back(), "(52 more lines, 462 bytes)");
}

}  // namespace
}  // namespace kvo
