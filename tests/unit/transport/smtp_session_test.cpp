// The SMTP dialogue, byte for byte, against a scripted server.
#include "transport/smtp_session.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "compose/composed_message.h"
#include "core/base64.h"
#include "platform/host_name.h"
#include "scripted_stream.h"
#include "transport/smtp_reply.h"

namespace kvo {
namespace {

using test::attachScript;
using test::bytesOf;
using test::Exchange;
using test::ScriptedStream;

// Drives SmtpSession from greeting and hello through login, envelope and message text to quit,
// over an in-memory server that holds the exact bytes expected and the replies. Most login and
// sendMessage() tests start from helloDone(), which has already said EHLO; the envelope, DATA and
// QUIT tests attach a script directly and need no hello. lastError tells the failures apart, and
// where the session itself refuses, the count of sent bytes must not grow.
std::string ehlo() { return "EHLO " + platform::officialHostName().value_or("?") + "\r\n"; }
std::string helo() { return "HELO " + platform::officialHostName().value_or("?") + "\r\n"; }
// Fits short answers alone: encodeBase64 starts a new line after 76 characters, which is 57 bytes
// of input, so a longer text would not give the one line the server expects.
std::string b64(const std::string& text) { return encodeBase64(text) + "\r\n"; }

// A hyphen after the code means that more lines follow, and a space marks the last. The segmented
// EHLO test has to put its pieces back together to exactly this text.
const std::string kEhloReply = "250-localhost\r\n250-SIZE 33554432\r\n250-AUTH LOGIN PLAIN\r\n250 HELP\r\n";

// The breaks fall inside the word SIZE and between the last 250 and its space, so a segment can
// end before the reader can tell whether a line is the last one.
TEST(SmtpHello, MultiLineEhloInSegmentsIsReadWhole) {
  SmtpSession session;
  ScriptedStream& server = attachScript(
      session,
      {{"", {"220 localhost ESMTP\r\n"}},
       {ehlo(), {"250-localhost\r\n250-SI", "ZE 33554432\r\n", "250-AUTH LOGIN PLAIN\r\n250", " HELP\r\n"}}});
  // The empty expect in the first exchange makes the 220 readable from the start, since in SMTP
  // the server speaks first.
  ASSERT_TRUE(session.greeting());
  ASSERT_TRUE(session.hello()) << session.lastError;
  EXPECT_TRUE(session.extendedHello());
  EXPECT_EQ(session.lastResponse().value_or(""), kEhloReply);
  EXPECT_EQ(session.replyCode(), 250);
  EXPECT_TRUE(server.finished());
}

// Without an accepted EHLO, login() gives up before sending: the byte count stays the same, and
// the code is EMAIL_ERR_FAILED, not the one for a server's refusal.
TEST(SmtpHello, RefusedEhloFallsBackToHeloAndLoginIsThenRefused) {
  SmtpSession session;
  ScriptedStream& server = attachScript(
      session, {{ehlo(), {"500 Error: command not recognized\r\n"}}, {helo(), {"250 localhost\r\n"}}});
  ASSERT_TRUE(session.hello()) << session.lastError;
  EXPECT_FALSE(session.extendedHello());
  EXPECT_TRUE(session.connected());
  const size_t sentBefore = server.sent.size();
  session.setCredentials("alice", "alicepw");
  EXPECT_FALSE(session.login());
  EXPECT_EQ(session.lastError, EMAIL_ERR_FAILED);
  EXPECT_EQ(server.sent.size(), sentBefore);
  EXPECT_TRUE(server.finished());
}

TEST(SmtpHello, HeloRefusedToo) {
  SmtpSession session;
  attachScript(session, {{ehlo(), {"502 no\r\n"}}, {helo(), {"554 go away\r\n"}}});
  EXPECT_FALSE(session.hello());
  EXPECT_EQ(session.lastError, EMAIL_ERR_SERVER_REPLY);
}

// extendedHello tells whether the last hello ended in an accepted EHLO: a
// refused HELO leaves the EHLO's mark, and a QUIT does not clear it. A reply
// that is no SMTP reply ends the conversation: QUIT then finds it closed.
TEST(SmtpHello, ExtendedHelloFollowsTheLastHelloAndOutlivesQuit) {
  const struct {
    const char* label;
    std::vector<Exchange> dialogue;
    bool succeeds;
    bool extended;
  } cases[] = {
      {"EHLO accepted", {{ehlo(), {"250 localhost\r\n"}}}, true, true},
      {"HELO accepted", {{ehlo(), {"500 no\r\n"}}, {helo(), {"250 localhost\r\n"}}}, true, false},
      {"both refused", {{ehlo(), {"500 no\r\n"}}, {helo(), {"554 go away\r\n"}}}, false, true},
      {"EHLO reply too short", {{ehlo(), {"25\r\n"}}}, false, false},
  };
  for (const auto& c : cases) {
    SmtpSession session;
    std::vector<Exchange> dialogue = c.dialogue;
    // The case is picked out by its label, so this text has to stay equal to the one in the table.
    const bool malformed = std::string(c.label) == "EHLO reply too short";
    // A malformed reply has already closed the conversation, so a scripted QUIT would never be
    // used up and finished() would be false.
    if (!malformed) dialogue.push_back({"QUIT\r\n", {"221 bye\r\n"}});
    ScriptedStream& server = attachScript(session, std::move(dialogue));
    EXPECT_EQ(session.hello(), c.succeeds) << c.label;
    EXPECT_EQ(session.extendedHello(), c.extended) << c.label;
    EXPECT_EQ(session.quit(), !malformed) << c.label << ": " << session.lastError;
    if (malformed) {
      EXPECT_EQ(session.lastError, EMAIL_ERR_CONNECTION_CLOSED) << c.label;
    }
    EXPECT_EQ(session.extendedHello(), c.extended) << c.label;
    EXPECT_TRUE(server.finished()) << c.label;
  }
}

// greeting() sends the QUIT itself and closes. The 221 that follows does not hide the failure:
// lastError still tells of the 554.
TEST(SmtpGreeting, AnotherCodeThan220SendsQuitAndFails) {
  SmtpSession session;
  ScriptedStream& server =
      attachScript(session, {{"", {"554 no service\r\n"}}, {"QUIT\r\n", {"221 bye\r\n"}}});
  EXPECT_FALSE(session.greeting());
  EXPECT_EQ(session.lastError, EMAIL_ERR_SERVER_REPLY);
  EXPECT_TRUE(server.finished());
  EXPECT_FALSE(session.connected());
}

// A session after EHLO, ready to log in.
ScriptedStream& helloDone(SmtpSession& session, std::vector<Exchange> rest) {
  // What server.sent holds therefore begins with the EHLO, and tests that check for silence
  // afterwards take its size first. The session owns the stream, so the returned reference must
  // not outlive the session.
  std::vector<Exchange> dialogue = {{ehlo(), {kEhloReply}}};
  dialogue.insert(dialogue.end(), rest.begin(), rest.end());
  ScriptedStream& server = attachScript(session, std::move(dialogue));
  EXPECT_TRUE(session.hello());
  return server;
}

// The answer follows from the decoded challenge, not from its position, so a server asking for the
// password first gets it first, and one asking twice for the user name gets it twice. Case and
// surrounding spaces make no difference.
TEST(SmtpLogin, ChallengesInAnyOrder) {
  const std::string user = "VXNlcm5hbWU6";       // "Username:"
  const std::string lowerUser = "dXNlcm5hbWU6";  // "username:"
  const std::string password = "UGFzc3dvcmQ6";   // "Password:"
  const struct {
    const char* label;
    std::string first;
    std::string second;
    std::string firstAnswer;
    std::string secondAnswer;
  } cases[] = {
      {"user name, then password", user, password, b64("alice"), b64("alicepw")},
      {"password first", password, user, b64("alicepw"), b64("alice")},
      {"user name twice", lowerUser, user, b64("alice"), b64("alice")},
      {"spaces around the challenge", "  " + user + " ", password, b64("alice"), b64("alicepw")},
  };
  for (const auto& c : cases) {
    SmtpSession session;
    session.setCredentials("alice", "alicepw");
    ScriptedStream& server =
        helloDone(session, {{"AUTH LOGIN\r\n", {"334 " + c.first + "\r\n"}},
                            {c.firstAnswer, {"334 " + c.second + "\r\n"}},
                            {c.secondAnswer, {"235 2.7.0 Authentication successful\r\n"}}});
    EXPECT_TRUE(session.login()) << c.label << ": " << session.lastError;
    EXPECT_TRUE(server.finished()) << c.label;
  }
}

// The code depends on where the login breaks off. EMAIL_ERR_LOGIN_FAILED is for a refusal after
// both answers; a refusal of AUTH LOGIN, or one in place of the second challenge, gives
// EMAIL_ERR_SERVER_REPLY, even when it is the same 535.
TEST(SmtpLogin, Refusals) {
  const struct {
    const char* label;
    std::vector<Exchange> dialogue;
    int32_t code;
  } cases[] = {
      {"final reply is not 235",
       {{"AUTH LOGIN\r\n", {"334 VXNlcm5hbWU6\r\n"}},
        {b64("alice"), {"334 UGFzc3dvcmQ6\r\n"}},
        {b64("alicepw"), {"535 5.7.8 Authentication credentials invalid\r\n"}}},
       EMAIL_ERR_LOGIN_FAILED},
      {"AUTH LOGIN not offered",
       {{"AUTH LOGIN\r\n", {"504 5.5.4 Unrecognized authentication type\r\n"}}},
       EMAIL_ERR_SERVER_REPLY},
      {"second challenge missing",
       {{"AUTH LOGIN\r\n", {"334 VXNlcm5hbWU6\r\n"}}, {b64("alice"), {"535 5.7.8 no such user\r\n"}}},
       EMAIL_ERR_SERVER_REPLY},
  };
  for (const auto& c : cases) {
    SmtpSession session;
    session.setCredentials("alice", "alicepw");
    ScriptedStream& server = helloDone(session, c.dialogue);
    EXPECT_FALSE(session.login()) << c.label;
    EXPECT_EQ(session.lastError, c.code) << c.label;
    EXPECT_TRUE(server.finished()) << c.label;
  }
}

// A null user name and an empty password are treated alike: each challenge is still answered, with
// nothing before the CRLF, and the server decides.
TEST(SmtpLogin, AbsentOrEmptyCredentialsAnswerWithABareLineEnd) {
  SmtpSession session;
  session.setCredentials(nullptr, "");
  ScriptedStream& server = helloDone(session, {{"AUTH LOGIN\r\n", {"334 VXNlcm5hbWU6\r\n"}},
                                               {"\r\n", {"334 UGFzc3dvcmQ6\r\n"}},
                                               {"\r\n", {"535 no\r\n"}}});
  EXPECT_FALSE(session.login());
  EXPECT_EQ(session.lastError, EMAIL_ERR_LOGIN_FAILED);
  EXPECT_TRUE(server.finished());
}

// The codec breaks base64 into lines of 76; an answer must stay one line.
TEST(SmtpLogin, LongCredentialsStayOnOneLine) {
  // 120 bytes become 160 characters of base64, and the 90 + 12 = 102 bytes of the password become
  // 136, so both pass the 76 at which the codec breaks.
  const std::string longName(120, 'n');
  const std::string longPassword = std::string(90, 'p') + " with spaces";
  std::string nameLine = encodeBase64(longName);
  std::string passwordLine = encodeBase64(longPassword);
  for (std::string* line : {&nameLine, &passwordLine}) {
    std::erase(*line, '\r');
    std::erase(*line, '\n');
    // Guards the test itself: with shorter credentials no break would occur and nothing would be
    // proved.
    ASSERT_GT(line->size(), 76u);
  }
  SmtpSession session;
  session.setCredentials(longName.c_str(), longPassword.c_str());
  ScriptedStream& server = helloDone(session, {{"AUTH LOGIN\r\n", {"334 VXNlcm5hbWU6\r\n"}},
                                               {nameLine + "\r\n", {"334 UGFzc3dvcmQ6\r\n"}},
                                               {passwordLine + "\r\n", {"235 ok\r\n"}}});
  EXPECT_TRUE(session.login()) << session.lastError;
  EXPECT_TRUE(server.finished());
}

// Commands here go out without a hello. An absent sender becomes the empty path <>, while an
// absent recipient is refused locally with nothing sent. A 251 counts as a failure although it is
// a 2xx code, so rcptTo() does not take just any positive reply.
TEST(SmtpEnvelope, CommandsAndReplies) {
  SmtpSession session;
  ScriptedStream& server =
      attachScript(session, {{"MAIL FROM:<a@example.test>\r\n", {"250 OK\r\n"}},
                             {"MAIL FROM:<>\r\n", {"250 OK\r\n"}},
                             {"RCPT TO:<b@example.test>\r\n", {"250 2.1.5 Ok\r\n"}},
                             {"RCPT TO:<c@example.test>\r\n", {"251 will forward\r\n"}}});
  EXPECT_TRUE(session.mailFrom("a@example.test"));
  EXPECT_TRUE(session.mailFrom(std::nullopt));
  EXPECT_TRUE(session.rcptTo("b@example.test"));
  EXPECT_FALSE(session.rcptTo("c@example.test"));
  EXPECT_EQ(session.lastError, EMAIL_ERR_SERVER_REPLY);
  const size_t sentBefore = server.sent.size();
  EXPECT_FALSE(session.rcptTo(std::nullopt));
  EXPECT_EQ(session.lastError, EMAIL_ERR_FAILED);
  EXPECT_EQ(server.sent.size(), sentBefore);
  EXPECT_TRUE(server.finished());
}

// A line starting with a dot gets one more, so ..two goes out as ...two and the server cannot take
// text for the end mark. A CRLF is added before the mark if the text lacks one at its end, and
// absent text sends the mark by itself.
TEST(SmtpData, TextIsStuffedAndEnded) {
  const struct {
    const char* label;
    std::optional<std::string> text;
    std::string wire;
  } cases[] = {
      {"dot lines doubled", "Subject: s\r\n\r\n.one\r\n..two\r\n",
       "Subject: s\r\n\r\n..one\r\n...two\r\n.\r\n"},
      {"no final line end", "Subject: s\r\n\r\nlast", "Subject: s\r\n\r\nlast\r\n.\r\n"},
      {"no text", std::nullopt, ".\r\n"},
  };
  for (const auto& c : cases) {
    SmtpSession session;
    ScriptedStream& server =
        attachScript(session, {{"DATA\r\n", {"354 go ahead\r\n"}}, {c.wire, {"250 2.0.0 Ok: queued\r\n"}}});
    EXPECT_TRUE(session.data(c.text, false)) << c.label << ": " << session.lastError;
    EXPECT_TRUE(server.finished()) << c.label;
  }
}

// The server can refuse at two points: at the DATA command, after which no text may follow, and
// after the end mark, once the whole text has gone out. Both give the same code.
TEST(SmtpData, RefusedDataOrText) {
  SmtpSession refusedData;
  ScriptedStream& first = attachScript(refusedData, {{"DATA\r\n", {"503 Error: need RCPT command\r\n"}}});
  EXPECT_FALSE(refusedData.data("x\r\n", false));
  EXPECT_EQ(refusedData.lastError, EMAIL_ERR_SERVER_REPLY);
  EXPECT_EQ(first.sent, "DATA\r\n");

  SmtpSession refusedText;
  attachScript(refusedText,
               {{"DATA\r\n", {"354 go\r\n"}}, {"x\r\n.\r\n", {"552 Error: Too much mail data\r\n"}}});
  EXPECT_FALSE(refusedText.data("x\r\n", false));
  EXPECT_EQ(refusedText.lastError, EMAIL_ERR_SERVER_REPLY);
}

// A 500 leaves the session connected and reports the server's refusal; a session that never had a
// stream fails with EMAIL_ERR_FAILED instead.
TEST(SmtpQuit, ClosesOnlyOn221) {
  SmtpSession closing;
  attachScript(closing, {{"QUIT\r\n", {"221 Bye\r\n"}}});
  EXPECT_TRUE(closing.disconnect());
  EXPECT_FALSE(closing.connected());

  SmtpSession refusing;
  attachScript(refusing, {{"QUIT\r\n", {"500 what\r\n"}}});
  EXPECT_FALSE(refusing.disconnect());
  EXPECT_EQ(refusing.lastError, EMAIL_ERR_SERVER_REPLY);
  EXPECT_TRUE(refusing.connected());

  SmtpSession unconnected;
  EXPECT_FALSE(unconnected.disconnect());
  EXPECT_EQ(unconnected.lastError, EMAIL_ERR_FAILED);
}

// A CRLF is added to NOOP but not doubled on HELP, which brings its own. The result tells whether
// a reply arrived, not whether the command succeeded: the 500 returns true, and so does an OK
// without a code.
TEST(SmtpRawCommand, LineEndAddedReplyTakenWhateverItSays) {
  SmtpSession session;
  ScriptedStream& server = attachScript(session, {{"NOOP\r\n", {"500 Error: bad syntax\r\n"}},
                                                  {"HELP\r\n", {"214-Commands:\r\n", "214 HELO EHLO\r\n"}},
                                                  {"XYZ\r\n", {"OK\r\n"}}});
  EXPECT_TRUE(session.sendCommand("NOOP"));
  EXPECT_EQ(session.lastResponse().value_or(""), "500 Error: bad syntax\r\n");
  EXPECT_TRUE(session.sendCommand("HELP\r\n"));
  EXPECT_EQ(session.lastResponse().value_or(""), "214-Commands:\r\n214 HELO EHLO\r\n");
  EXPECT_TRUE(session.sendCommand("XYZ"));
  EXPECT_EQ(session.lastResponse().value_or(""), "OK\r\n");
  EXPECT_TRUE(server.finished());
}

// A line that is no continuation ("ddd-") ends a raw command's reply at
// once, whatever it is: waiting for a proper last line would wait for ever.
TEST(SmtpRawCommand, FirstLineThatIsNoContinuationEndsTheReply) {
  const struct {
    const char* label;
    std::vector<std::string> segments;
    std::string reply;
  } cases[] = {
      {"text without a code", {"hello world, no code here\r\n"}, "hello world, no code here\r\n"},
      {"after continuations", {"250-a\r\n", "250-b\r\nno code\r\n"}, "250-a\r\n250-b\r\nno code\r\n"},
      {"code without separator", {"250x\r\n"}, "250x\r\n"},
      {"two digits and a hyphen", {"25-x\r\n"}, "25-x\r\n"},
      {"letters and a hyphen", {"abc-x\r\n", "250 ok\r\n"}, "abc-x\r\n"},
  };
  for (const auto& c : cases) {
    SmtpSession session;
    ScriptedStream& server = attachScript(session, {{"XTEST\r\n", c.segments}});
    EXPECT_TRUE(session.sendCommand("XTEST")) << c.label << ": " << session.lastError;
    // The text is cut at lastReplyEnd() so that bytes received beyond the reply do not count.
    EXPECT_EQ(session.lastResponse().value_or("").substr(0, session.lastReplyEnd()), c.reply) << c.label;
    EXPECT_TRUE(server.finished()) << c.label;
    EXPECT_TRUE(session.connected()) << c.label;
  }
}

// The same lines in a reply to one of the client's own commands are no
// reply: the send fails with -7 and the conversation ends there.
TEST(SmtpReply, LineWithoutCodeIsNoReply) {
  // The third text begins with a proper continuation, so the check has to hold for later lines as
  // well as for the first.
  for (const char* line : {"hello world, no code here\r\n", "250x\r\n", "250-a\r\nno code\r\n"}) {
    SmtpSession session;
    attachScript(session, {{"NOOP\r\n", {line}}});
    EXPECT_TRUE(session.send("NOOP\r\n"));
    EXPECT_FALSE(session.readSmtpReply()) << line;
    EXPECT_EQ(session.lastError, EMAIL_ERR_SERVER_REPLY) << line;
    EXPECT_FALSE(session.connected()) << line;
  }
}

// The code needs a complete line: with the LF missing the result is -1, as for no reply at all.
// The text leaves out code, separator and line end, so a bare 334 gives an empty string.
TEST(SmtpReply, CodeAndText) {
  EXPECT_EQ(smtpReplyCode(std::nullopt), -1);
  EXPECT_EQ(smtpReplyCode(std::string("250\r")), -1);
  EXPECT_EQ(smtpReplyCode(std::string("250\r\n")), 250);
  EXPECT_EQ(smtpReplyCode(std::string("354-x\r\n354 y\r\n")), 354);
  EXPECT_EQ(smtpReplyText(std::string("334 VXNlcm5hbWU6\r\n")), "VXNlcm5hbWU6");
  EXPECT_EQ(smtpReplyText(std::string("334\r\n")), "");
}

}  // namespace
}  // namespace kvo

namespace kvo {
namespace {

// The dialogue of one message after EHLO: the envelope for recipients, then
// DATA and whatever text, up to its end mark.
std::vector<Exchange> messageDialogue(const std::string& sender, const std::vector<std::string>& recipients) {
  std::vector<Exchange> dialogue = {{"MAIL FROM:<" + sender + ">\r\n", {"250 OK\r\n"}}};
  for (const auto& recipient : recipients)
    dialogue.push_back({"RCPT TO:<" + recipient + ">\r\n", {"250 Ok\r\n"}});
  dialogue.push_back({"DATA\r\n", {"354 go\r\n"}});
  // The true makes this match anything up to the end mark. Text lines starting with a dot are
  // doubled, so the mark cannot turn up early inside the body. The text itself has to be checked
  // through server.sent.
  dialogue.push_back({"\r\n.\r\n", {"250 2.0.0 Ok: queued\r\n"}, true});
  return dialogue;
}

// No recipient is added here, which the empty group test relies on. The 7-bit encoding leaves the
// body readable, so a test can look for its lines in the sent bytes.
ComposedMessage messageWithBody(const char* body) {
  ComposedMessage message;
  EXPECT_TRUE(message.addAuthor("sender@example.test", "Sender"));
  EXPECT_TRUE(message.setSubject("Envelope"));
  EXPECT_TRUE(message.setBody(body, "plain", "us-ascii", ENCODING_7BIT));
  return message;
}

// That message, to unnamed recipients all of one kind.
ComposedMessage messageTo(std::initializer_list<const char*> recipients, int32_t type = RECIPIENT_TO,
                          const char* body = "x\r\n") {
  ComposedMessage message = messageWithBody(body);
  for (const char* address : recipients) EXPECT_TRUE(message.addRecipient(address, nullptr, type)) << address;
  return message;
}

TEST(SmtpSendMessage, OneRcptPerEnvelopeRecipientInOrder) {
  ComposedMessage message = messageWithBody("first\r\n.dot line\r\n");
  ASSERT_TRUE(message.addRecipient("bcc@example.test", nullptr, RECIPIENT_BCC));
  ASSERT_TRUE(message.addRecipient("to@example.test", "To", RECIPIENT_TO));
  ASSERT_TRUE(message.addRecipient("cc@example.test", nullptr, RECIPIENT_CC));
  ASSERT_TRUE(message.addRecipient("to@example.test", "Twice", RECIPIENT_TO));
  ASSERT_TRUE(message.addRecipientsGroup(
      "Team", {AddressPair("g1@example.test", nullptr), AddressPair("g2@example.test", "G2")}, RECIPIENT_TO,
      1));
  ASSERT_TRUE(
      message.addRecipientsGroup("Hidden", {AddressPair("h@example.test", nullptr)}, RECIPIENT_BCC, 0));
  SmtpSession session;
  ScriptedStream& server = helloDone(
      session, messageDialogue("sender@example.test",
                               {"to@example.test", "to@example.test", "cc@example.test", "bcc@example.test",
                                "g1@example.test", "g2@example.test", "h@example.test"}));
  ASSERT_TRUE(session.sendMessage(message, nullptr, 0)) << session.lastError;
  EXPECT_TRUE(server.finished());
  EXPECT_NE(server.sent.find("Subject: Envelope\r\n"), std::string::npos);
  EXPECT_NE(server.sent.find("\r\n..dot line\r\n"), std::string::npos);
  // The text written for the send does not stay behind in the message.
  EXPECT_TRUE(message.outputText.empty());
}

TEST(SmtpSendMessage, OnlyBccRecipients) {
  ComposedMessage message = messageTo({"b1@example.test", "b2@example.test"}, RECIPIENT_BCC, "hidden\r\n");
  SmtpSession session;
  ScriptedStream& server =
      helloDone(session, messageDialogue("sender@example.test", {"b1@example.test", "b2@example.test"}));
  ASSERT_TRUE(session.sendMessage(message, nullptr, 0)) << session.lastError;
  EXPECT_TRUE(server.finished());
}

// Both refusals happen on one session, and the size taken after the EHLO proves that neither sent
// a byte.
TEST(SmtpSendMessage, RefusedByTheWriterOrWithoutEnvelopeRecipientNothingIsSent) {
  SmtpSession session;
  ScriptedStream& server = helloDone(session, {});
  const size_t afterHello = server.sent.size();

  ComposedMessage noAuthor;
  ASSERT_TRUE(noAuthor.addRecipient("to@example.test", nullptr, RECIPIENT_TO));
  EXPECT_FALSE(session.sendMessage(noAuthor, nullptr, 0));
  EXPECT_EQ(session.lastError, EMAIL_ERR_NO_AUTHOR);

  // The interface refuses empty groups; built directly, one leaves the
  // envelope without any recipient, and no transaction is opened for it.
  ComposedMessage emptyGroup = messageWithBody("x\r\n");
  ComposedGroup nobody;
  nobody.name = "Nobody";
  emptyGroup.toGroups.push_back(nobody);
  EXPECT_FALSE(session.sendMessage(emptyGroup, nullptr, 0));
  EXPECT_EQ(session.lastError, EMAIL_ERR_NO_RECIPIENT);
  EXPECT_TRUE(emptyGroup.outputText.empty());
  EXPECT_EQ(server.sent.size(), afterHello);
}

// A bracket, space or control byte in an envelope address would carry the
// rest of it to the server as ESMTP parameters; the send fails before MAIL.
TEST(SmtpSendMessage, EnvelopeAddressThatWouldCarryParametersIsRefused) {
  const struct {
    const char* label;
    const char* author;
    const char* recipient;
  } cases[] = {
      {"recipient with a parameter", "sender@example.test", "x@y> NOTIFY=NEVER"},
      {"recipient with an angle bracket", "sender@example.test", "x<y@z"},
      {"recipient with a space", "sender@example.test", "a b@c"},
      {"recipient with a tab", "sender@example.test", "a\tb@c"},
      {"sender with a parameter", "s@example.test> SIZE=1", "to@example.test"},
      {"sender with DEL", "s\x7f@example.test", "to@example.test"},
  };
  for (const auto& c : cases) {
    ComposedMessage message;
    // addAuthor() and addRecipient() accept these addresses, so the refusal has to come from
    // sendMessage().
    ASSERT_TRUE(message.addAuthor(c.author, nullptr)) << c.label;
    ASSERT_TRUE(message.setBody("x\r\n", "plain", "us-ascii", ENCODING_7BIT)) << c.label;
    // A good recipient comes before the bad one, so all addresses must be checked before MAIL;
    // checking each at its RCPT would already have opened a transaction.
    ASSERT_TRUE(message.addRecipient("ok@example.test", nullptr, RECIPIENT_TO)) << c.label;
    ASSERT_TRUE(message.addRecipient(c.recipient, nullptr, RECIPIENT_CC)) << c.label;
    SmtpSession session;
    ScriptedStream& server = helloDone(session, {});
    const size_t afterHello = server.sent.size();
    EXPECT_FALSE(session.sendMessage(message, nullptr, 0)) << c.label;
    EXPECT_EQ(session.lastError, EMAIL_ERR_INVALID_ADDRESS) << c.label;
    EXPECT_EQ(server.sent.size(), afterHello) << c.label << ": " << server.sent.substr(afterHello);
  }
}

// One refused RCPT ends the whole send: the second recipient is not tried and no DATA follows,
// though the server has accepted MAIL.
TEST(SmtpSendMessage, RefusedRecipientEndsTheSend) {
  ComposedMessage message = messageTo({"nobody@example.test", "alice@example.test"});
  SmtpSession session;
  ScriptedStream& server =
      helloDone(session, {{"MAIL FROM:<sender@example.test>\r\n", {"250 OK\r\n"}},
                          {"RCPT TO:<nobody@example.test>\r\n", {"550 5.1.1 User unknown\r\n"}}});
  EXPECT_FALSE(session.sendMessage(message, nullptr, 0));
  EXPECT_EQ(session.lastError, EMAIL_ERR_SERVER_REPLY);
  EXPECT_TRUE(server.finished());
  EXPECT_EQ(server.sent.find("alice"), std::string::npos);
  EXPECT_TRUE(message.outputText.empty());
}

// Kept outside the tests because the callback is a plain function that is handed no pointer of
// theirs; each test that uses it sets it to 0 first.
int sendProgressCalls = 0;
// Returns the value handed to sendMessage() along with the callback, so the test chooses the
// outcome there: 1 lets the send go on, 0 stops it.
int32_t countSendProgress(SessionHandle, int32_t, int32_t, int32_t value) {
  ++sendProgressCalls;
  return value;
}

TEST(SmtpSendMessage, ProgressCallbackOnlyForTheCall) {
  ComposedMessage message = messageTo({"to@example.test"});
  SmtpSession session;
  ScriptedStream& server = helloDone(session, messageDialogue("sender@example.test", {"to@example.test"}));
  sendProgressCalls = 0;
  ASSERT_TRUE(session.sendMessage(message, countSendProgress, 1));
  EXPECT_EQ(sendProgressCalls, 2);  // before the one block, and after it
  // setSendProgress() gives back the callback set before; null shows that sendMessage() did not
  // leave its own in place.
  EXPECT_EQ(session.setSendProgress(nullptr, 0), nullptr);
  EXPECT_TRUE(server.finished());
}

// The callback runs before the first block, so a 0 there stops the send after the 354, when the
// envelope is already accepted.
TEST(SmtpSendMessage, ProgressStoppingAtOnceSendsNoByteOfTheText) {
  ComposedMessage message = messageTo({"to@example.test"});
  SmtpSession session;
  ScriptedStream& server = helloDone(session, {{"MAIL FROM:<sender@example.test>\r\n", {"250 OK\r\n"}},
                                               {"RCPT TO:<to@example.test>\r\n", {"250 Ok\r\n"}},
                                               {"DATA\r\n", {"354 go\r\n"}}});
  sendProgressCalls = 0;
  EXPECT_FALSE(session.sendMessage(message, countSendProgress, 0));
  EXPECT_EQ(session.lastError, EMAIL_ERR_ABORTED);
  EXPECT_EQ(sendProgressCalls, 1);
  EXPECT_TRUE(server.finished());  // nothing after DATA
  EXPECT_EQ(server.sent.substr(server.sent.size() - 6), "DATA\r\n");
  // After a 354 the server takes whatever comes as message text, so no command could call the
  // transaction off; the connection is dropped instead.
  EXPECT_FALSE(session.connected());
  EXPECT_EQ(session.setSendProgress(nullptr, 0), nullptr);
}

}  // namespace
}  // namespace kvo
