// The login mechanisms byte for byte against a scripted server: what each
// sends, when the initial response leaves the AUTH line, which mechanism the
// automatic choice takes, and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compose/composed_message.h"
#include "core/base64.h"
#include "platform/host_name.h"
#include "scripted_stream.h"
#include "transport/pop3_session.h"
#include "transport/sasl_mechanism.h"
#include "transport/smtp_session.h"

namespace kvo {
namespace {

using test::attachScript;
using test::Exchange;
using test::ScriptedStream;

// Plays whole SMTP and POP3 logins against an in-memory server and compares the bytes sent and the
// result code with tables of cases. An SMTP case goes through helloed(), which sets the host,
// attaches the script and says EHLO; credentials and mechanism must then be set before login().
// POP3 has no such step, because its login() asks for CAPA itself. finished() tells whether the
// dialogue was played to its end with no byte missing or left over.
std::string ehlo() { return "EHLO " + platform::officialHostName().value_or("?") + "\r\n"; }
std::string b64(std::string_view text) { return base64Line(text); }

// An empty auth leaves the whole AUTH line out instead of sending one without mechanisms. The
// SmtpSize test depends on the 1000 in the SIZE line being smaller than its message.
std::string ehloReply(const std::string& auth) {
  return "250-localhost\r\n250-SIZE 1000\r\n" + (auth.empty() ? "" : "250-AUTH " + auth + "\r\n") +
         "250 HELP\r\n";
}

// A session that has said EHLO (offering auth) to a scripted server.
SmtpSession& helloed(SmtpSession& session, const std::string& auth, std::vector<Exchange> login,
                     ScriptedStream*& server, const char* host = "127.0.0.1") {
  // The host has to be known before login: the automatic choice depends on it, and OAUTHBEARER
  // carries it in its response. The loopback default lets the automatic cases of the table send a
  // password.
  session.setHost(host);
  // With an empty login the script ends after EHLO, so a byte sent later stays pending in the
  // stream and makes finished() false.
  std::vector<Exchange> dialogue = {{ehlo(), {ehloReply(auth)}}};
  dialogue.insert(dialogue.end(), login.begin(), login.end());
  server = &attachScript(session, dialogue);
  EXPECT_TRUE(session.hello());
  return session;
}

TEST(SaslMechanism, InitialResponsesByteForByte) {
  // The length is given because the text starts with a NUL, at which a plain C string would end: 1
  // + 5 + 1 + 7 = 14 bytes.
  EXPECT_EQ(SaslClient(AuthMechanism::Plain, "alice", "alicepw", "h", 25).initialResponse(),
            std::string("\0alice\0alicepw", 14));
  // The literal is split after \x01 because a hex escape takes in every hex digit that follows;
  // joined to auth it would read \x01a.
  EXPECT_EQ(SaslClient(AuthMechanism::XOAuth2, "alice@example.com", "ya29.tok", "h", 25).initialResponse(),
            "user=alice@example.com\x01"
            "auth=Bearer ya29.tok\x01\x01");
  // A comma or equals sign in the user name is escaped, as it would otherwise break up the
  // comma-separated header: a,b=c becomes a=2Cb=3Dc.
  EXPECT_EQ(SaslClient(AuthMechanism::OAuthBearer, "a,b=c@example.com", "tok", "mail.example.com", 587)
                .initialResponse(),
            "n,a=a=2Cb=3Dc@example.com,\x01"
            "host=mail.example.com\x01port=587\x01"
            "auth=Bearer tok\x01\x01");
  EXPECT_EQ(SaslClient(AuthMechanism::Login, "alice", "pw", "h", 25).initialResponse(), "alice");
  // Names are matched without regard to case and as whole words, so PLAINX does not count as
  // PLAIN.
  EXPECT_TRUE(offersMechanism("LOGIN plain XOAUTH2", "PLAIN"));
  EXPECT_FALSE(offersMechanism("LOGIN PLAINX", "PLAIN"));
  EXPECT_FALSE(authMechanismOf(6).has_value());
  EXPECT_FALSE(authMechanismOf(-1).has_value());
}

// One login on a fresh session. The exchanges in login follow the EHLO; an empty list states that
// the login must fail without sending anything. For the OAuth mechanisms password holds the token.
struct SmtpLoginCase {
  const char* what;
  AuthMechanism mechanism;
  std::string offered;
  std::string password;
  std::vector<Exchange> login;
  int32_t code;
};

TEST(SmtpSasl, Mechanisms) {
  const std::string plain = b64(std::string("\0alice\0alicepw", 14));
  const std::string xoauth =
      b64("user=alice\x01"
          "auth=Bearer tok\x01\x01");
  // The response is 7 + 600 = 607 bytes, which base64 turns into 812 characters, more than SMTP's
  // 512-octet command line holds.
  const std::string longToken(600, 't');
  const std::string longPlain = b64(std::string("\0alice\0", 7) + longToken);
  const std::string ok = "235 2.7.0 Authentication successful\r\n";
  // A 334 in the OAuth rows brings an error report, and the server gives its final 535 after an
  // answer: an empty line for XOAUTH2, the byte 0x01 (AQ== in base64) for OAUTHBEARER. A 535 means
  // the credentials failed, while a 504 gives the same code as a mechanism that was not offered.
  const SmtpLoginCase cases[] = {
      {"PLAIN on the AUTH line",
       AuthMechanism::Plain,
       "LOGIN PLAIN",
       "alicepw",
       {{"AUTH PLAIN " + plain + "\r\n", {ok}}},
       EMAIL_SUCCESS},
      {"PLAIN refused",
       AuthMechanism::Plain,
       "PLAIN",
       "alicepw",
       {{"AUTH PLAIN " + plain + "\r\n", {"535 5.7.8 Authentication credentials invalid\r\n"}}},
       EMAIL_ERR_LOGIN_FAILED},
      {"PLAIN too long for the line goes after the prompt",
       AuthMechanism::Plain,
       "PLAIN",
       longToken,
       {{"AUTH PLAIN\r\n", {"334 \r\n"}}, {longPlain + "\r\n", {ok}}},
       EMAIL_SUCCESS},
      {"XOAUTH2",
       AuthMechanism::XOAuth2,
       "XOAUTH2 PLAIN",
       "tok",
       {{"AUTH XOAUTH2 " + xoauth + "\r\n", {ok}}},
       EMAIL_SUCCESS},
      {"XOAUTH2 error report is answered empty",
       AuthMechanism::XOAuth2,
       "XOAUTH2",
       "tok",
       {{"AUTH XOAUTH2 " + xoauth + "\r\n", {"334 " + b64("{\"status\":\"401\"}") + "\r\n"}},
        {"\r\n", {"535 5.7.8 Username and Password not accepted\r\n"}}},
       EMAIL_ERR_LOGIN_FAILED},
      {"OAUTHBEARER error report is answered with ^A",
       AuthMechanism::OAuthBearer,
       "OAUTHBEARER",
       "tok",
       {{"AUTH OAUTHBEARER " +
             b64("n,a=alice,\x01host=127.0.0.1\x01port=25\x01"
                 "auth=Bearer tok\x01\x01") +
             "\r\n",
         {"334 " + b64("{\"status\":\"invalid_token\"}") + "\r\n"}},
        {"AQ==\r\n", {"535 5.7.8 invalid token\r\n"}}},
       EMAIL_ERR_LOGIN_FAILED},
      {"LOGIN with the user on the AUTH line",
       AuthMechanism::Login,
       "LOGIN",
       "alicepw",
       {{"AUTH LOGIN " + b64("alice") + "\r\n", {"334 UGFzc3dvcmQ6\r\n"}}, {b64("alicepw") + "\r\n", {ok}}},
       EMAIL_SUCCESS},
      {"auto takes PLAIN first",
       AuthMechanism::Auto,
       "LOGIN PLAIN",
       "alicepw",
       {{"AUTH PLAIN " + plain + "\r\n", {ok}}},
       EMAIL_SUCCESS},
      {"auto takes LOGIN when PLAIN is not offered",
       AuthMechanism::Auto,
       "LOGIN XOAUTH2",
       "alicepw",
       {{"AUTH LOGIN " + b64("alice") + "\r\n", {"334 UGFzc3dvcmQ6\r\n"}}, {b64("alicepw") + "\r\n", {ok}}},
       EMAIL_SUCCESS},
      {"auto never takes an OAuth mechanism",
       AuthMechanism::Auto,
       "XOAUTH2 OAUTHBEARER",
       "alicepw",
       {},
       EMAIL_ERR_AUTH_UNAVAILABLE},
      {"a named mechanism not offered",
       AuthMechanism::XOAuth2,
       "LOGIN PLAIN",
       "tok",
       {},
       EMAIL_ERR_AUTH_UNAVAILABLE},
      {"no AUTH at all", AuthMechanism::Plain, "", "alicepw", {}, EMAIL_ERR_AUTH_UNAVAILABLE},
      {"mechanism refused by the server",
       AuthMechanism::Plain,
       "PLAIN",
       "alicepw",
       {{"AUTH PLAIN " + plain + "\r\n", {"504 5.5.4 Unrecognized authentication type\r\n"}}},
       EMAIL_ERR_AUTH_UNAVAILABLE},
  };
  for (const SmtpLoginCase& c : cases) {
    SCOPED_TRACE(c.what);
    SmtpSession session;
    ScriptedStream* server = nullptr;
    helloed(session, c.offered, c.login, server);
    session.setCredentials("alice", c.password.c_str());
    session.setAuthMechanism(c.mechanism);
    EXPECT_EQ(session.login() ? EMAIL_SUCCESS : session.lastError, c.code);
    EXPECT_TRUE(server->finished()) << server->sent;
  }
}

// The server offers both password mechanisms that Auto takes on the loopback host, so the host
// alone causes the refusal. 127.0.0.1.example.com begins like a loopback address but is a DNS
// name, which a comparison by prefix would let through.
TEST(SmtpSasl, AutoSendsNoPasswordInTheClearToAnotherHost) {
  for (const char* host : {"mail.example.com", "192.0.2.7", "127.0.0.1.example.com"}) {
    SCOPED_TRACE(host);
    SmtpSession session;
    ScriptedStream* server = nullptr;
    helloed(session, "LOGIN PLAIN", {}, server, host);
    session.setCredentials("alice", "alicepw");
    session.setAuthMechanism(AuthMechanism::Auto);
    EXPECT_FALSE(session.login());
    EXPECT_EQ(session.lastError, EMAIL_ERR_AUTH_UNAVAILABLE);
    EXPECT_EQ(server->sent, ehlo());
  }
  // Named, the mechanism is used as asked.
  SmtpSession session;
  ScriptedStream* server = nullptr;
  helloed(session, "PLAIN",
          {{"AUTH PLAIN " + b64(std::string("\0alice\0alicepw", 14)) + "\r\n", {"235 ok\r\n"}}}, server,
          "mail.example.com");
  session.setCredentials("alice", "alicepw");
  session.setAuthMechanism(AuthMechanism::Plain);
  EXPECT_TRUE(session.login()) << session.lastError;
}

// No setAuthMechanism() call is made. The session then sends AUTH LOGIN although the server lists
// just PLAIN, and it keeps the user name off the AUTH line and waits for the challenge.
TEST(SmtpSasl, WithoutAChoiceLoginIsTheOldAuthLogin) {
  SmtpSession session;
  ScriptedStream* server = nullptr;
  helloed(session, "PLAIN",
          {{"AUTH LOGIN\r\n", {"334 VXNlcm5hbWU6\r\n"}},
           {b64("alice") + "\r\n", {"334 UGFzc3dvcmQ6\r\n"}},
           {b64("alicepw") + "\r\n", {"235 ok\r\n"}}},
          server);
  session.setCredentials("alice", "alicepw");
  EXPECT_TRUE(session.login()) << session.lastError;
  EXPECT_TRUE(server->finished());
}

// The body alone is 2000 bytes against the 1000 of the EHLO reply. The session refuses by itself
// but reports the code of a server's refusal, so the sent bytes are what show that no MAIL FROM
// went out.
TEST(SmtpSize, AMessageOverTheAnnouncedLimitIsRefusedBeforeMailFrom) {
  ComposedMessage message;
  ASSERT_TRUE(message.addAuthor("a@example.com", nullptr));
  ASSERT_TRUE(message.addRecipient("b@example.com", nullptr, RECIPIENT_TO));
  const std::string body(2000, 'x');
  ASSERT_TRUE(message.setBody(body.c_str(), nullptr, nullptr, ENCODING_AUTO));
  SmtpSession session;
  ScriptedStream* server = nullptr;
  helloed(session, "PLAIN", {}, server);  // SIZE 1000
  EXPECT_FALSE(session.sendMessage(message, true, false));
  EXPECT_EQ(session.lastError, EMAIL_ERR_SERVER_REPLY);
  EXPECT_EQ(server->sent, ehlo());
}

struct Pop3LoginCase {
  const char* what;
  AuthMechanism mechanism;
  std::string capa;  // the CAPA reply
  std::string password;
  std::vector<Exchange> login;
  int32_t code;
};

TEST(Pop3Sasl, Mechanisms) {
  const std::string plain = b64(std::string("\0alice\0alicepw", 14));
  // The USER line announces USER/PASS and the SASL line the AUTH mechanisms; the automatic choice
  // prefers PLAIN when both are there.
  const std::string capa = "+OK\r\nCAPA\r\nTOP\r\nUIDL\r\nUSER\r\nSASL PLAIN LOGIN XOAUTH2\r\n.\r\n";
  const std::string noSasl = "+OK\r\nTOP\r\nUSER\r\n.\r\n";
  // 7 + 300 = 307 bytes become 412 characters of base64, past the 255 octets of a POP3 command
  // line, while the 14 bytes for alicepw take 20.
  const std::string longToken(300, 't');
  // POP3 marks a challenge with a plus sign where SMTP uses 334. A -ERR to CAPA does not fail the
  // automatic login, which goes on with USER and PASS. A named mechanism that the reply does not
  // list is not tried at all.
  const Pop3LoginCase cases[] = {
      {"PLAIN",
       AuthMechanism::Plain,
       capa,
       "alicepw",
       {{"AUTH PLAIN " + plain + "\r\n", {"+OK Logged in.\r\n"}}},
       EMAIL_SUCCESS},
      {"PLAIN refused",
       AuthMechanism::Plain,
       capa,
       "alicepw",
       {{"AUTH PLAIN " + plain + "\r\n", {"-ERR [AUTH] Authentication failed.\r\n"}}},
       EMAIL_ERR_LOGIN_FAILED},
      {"PLAIN over 255 octets goes after the prompt",
       AuthMechanism::Plain,
       capa,
       longToken,
       {{"AUTH PLAIN\r\n", {"+ \r\n"}},
        {b64(std::string("\0alice\0", 7) + longToken) + "\r\n", {"+OK Logged in.\r\n"}}},
       EMAIL_SUCCESS},
      {"XOAUTH2 error report",
       AuthMechanism::XOAuth2,
       capa,
       "tok",
       {{"AUTH XOAUTH2 " +
             b64("user=alice\x01"
                 "auth=Bearer tok\x01\x01") +
             "\r\n",
         {"+ " + b64("{\"status\":\"400\"}") + "\r\n"}},
        {"\r\n", {"-ERR invalid credentials\r\n"}}},
       EMAIL_ERR_LOGIN_FAILED},
      {"auto takes SASL PLAIN",
       AuthMechanism::Auto,
       capa,
       "alicepw",
       {{"AUTH PLAIN " + plain + "\r\n", {"+OK Logged in.\r\n"}}},
       EMAIL_SUCCESS},
      {"auto takes USER without SASL PLAIN",
       AuthMechanism::Auto,
       noSasl,
       "alicepw",
       {{"USER alice\r\n", {"+OK\r\n"}}, {"PASS alicepw\r\n", {"+OK Logged in.\r\n"}}},
       EMAIL_SUCCESS},
      {"auto takes USER from a server without CAPA",
       AuthMechanism::Auto,
       "-ERR unknown command\r\n",
       "alicepw",
       {{"USER alice\r\n", {"+OK\r\n"}}, {"PASS alicepw\r\n", {"+OK Logged in.\r\n"}}},
       EMAIL_SUCCESS},
      {"named USER/PASS not listed",
       AuthMechanism::UserPass,
       "+OK\r\nSASL PLAIN\r\n.\r\n",
       "alicepw",
       {},
       EMAIL_ERR_AUTH_UNAVAILABLE},
      {"OAUTHBEARER not offered", AuthMechanism::OAuthBearer, capa, "tok", {}, EMAIL_ERR_AUTH_UNAVAILABLE},
  };
  for (const Pop3LoginCase& c : cases) {
    SCOPED_TRACE(c.what);
    Pop3Session session;
    session.setHost("127.0.0.1");
    // login() asks for the capabilities first, so CAPA opens the dialogue even in the cases that
    // send nothing more.
    std::vector<Exchange> dialogue = {{"CAPA\r\n", {c.capa}}};
    dialogue.insert(dialogue.end(), c.login.begin(), c.login.end());
    ScriptedStream& server = attachScript(session, dialogue);
    session.setAuthMechanism(c.mechanism);
    EXPECT_EQ(session.login("alice", c.password.c_str()) ? EMAIL_SUCCESS : session.lastError, c.code);
    EXPECT_EQ(session.loggedIn(), c.code == EMAIL_SUCCESS);
    EXPECT_TRUE(server.finished()) << server.sent;
  }
}

// Both USER and SASL PLAIN are on offer, and either would put the password on the wire in readable
// form. CAPA alone in the sent bytes shows that neither was begun.
TEST(Pop3Sasl, AutoSendsNoPasswordInTheClearToAnotherHost) {
  Pop3Session session;
  session.setHost("pop.example.com");
  ScriptedStream& server = attachScript(session, {{"CAPA\r\n", {"+OK\r\nUSER\r\nSASL PLAIN\r\n.\r\n"}}});
  session.setAuthMechanism(AuthMechanism::Auto);
  EXPECT_FALSE(session.login("alice", "alicepw"));
  EXPECT_EQ(session.lastError, EMAIL_ERR_AUTH_UNAVAILABLE);
  EXPECT_EQ(server.sent, "CAPA\r\n");
}

}  // namespace
}  // namespace kvo
