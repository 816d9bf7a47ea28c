// Handshakes that cannot succeed, against a peer that speaks no TLS at all:
// the result code and words are the same whichever TLS engine the build
// uses, the session is closed, and nothing but the handshake was sent.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "kvo_email.h"
#include "scripted_peer.h"
#include "transport/pop3_session.h"
#include "transport/smtp_session.h"

namespace kvo {
namespace {

using test::ScriptedPeer;
using Clock = std::chrono::steady_clock;

TEST(TlsHandshakeFailure, SilenceTimesOutAndClearTextIsATlsFailure) {
  const struct {
    const char* what;
    std::vector<ScriptedPeer::Step> steps;
    int32_t code;
    std::string words;  // the start of the session's words
    int32_t timeout;    // seconds
    double atLeast, below;
  } cases[] = {
      {"a peer that never answers the hello",
       {ScriptedPeer::pause(3000)},
       EMAIL_ERR_TIMEOUT,
       "the TLS handshake timed out",
       1,
       0.9,
       2.5},
      // A POP3 greeting where the server's hello should be: read as a record
      // header, "+OK r" announces 0x2072 bytes, which follow, and no more, so
      // that no engine can wait for the rest of a further "record". The
      // time-out is long, so that a loaded machine's slow start cannot pass
      // for it: the failure must come well before it.
      {"a peer that greets in the clear on the TLS port",
       {ScriptedPeer::send("+OK ready\r\n"), ScriptedPeer::repeat("x", 5 + 0x2072 - 11)},
       EMAIL_ERR_TLS,
       "TLS handshake failed: ",
       5,
       0.0,
       4.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPeer peer(c.steps);
    Pop3Session session;
    session.setHost("127.0.0.1");
    session.setPort(peer.port());
    session.setTimeout(c.timeout);
    session.setSecurity(Security::Implicit);
    const auto start = Clock::now();
    EXPECT_FALSE(session.connect());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(session.lastError, c.code);
    EXPECT_EQ(session.failureText().rfind(c.words, 0), 0u) << session.failureText();
    EXPECT_GE(seconds, c.atLeast);
    EXPECT_LT(seconds, c.below);
    EXPECT_FALSE(session.connected());
    EXPECT_EQ(session.tlsInfo(), "");
    // Only the client's hello went out: a TLS record, never a command.
    const std::string sent = peer.finish();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], '\x16');
    EXPECT_EQ(sent.find("USER"), std::string::npos);
    EXPECT_EQ(sent.find("CAPA"), std::string::npos);
  }
}

TEST(TlsHandshakeFailure, AStartTlsAnsweredInTheClearEndsTheSession) {
  ScriptedPeer peer({ScriptedPeer::send("220 ready\r\n"), ScriptedPeer::expectUpTo("\r\n"),
                     ScriptedPeer::send("250-localhost\r\n250 STARTTLS\r\n"),
                     ScriptedPeer::expect("STARTTLS\r\n"), ScriptedPeer::send("220 go ahead\r\n"),
                     ScriptedPeer::pause(100),
                     // "250 n" as a record header announces 0x206e bytes.
                     ScriptedPeer::send("250 not a hello\r\n"), ScriptedPeer::repeat("y", 5 + 0x206e - 17)});
  SmtpSession session;
  session.setHost("127.0.0.1");
  session.setPort(peer.port());
  session.setTimeout(2);
  session.setSecurity(Security::StartTls);
  EXPECT_FALSE(session.connectAndHello());
  EXPECT_EQ(session.lastError, EMAIL_ERR_TLS);
  EXPECT_EQ(session.failureText().rfind("TLS handshake failed: ", 0), 0u) << session.failureText();
  EXPECT_FALSE(session.connected());
  const std::string sent = peer.finish();
  const size_t hello = sent.find("STARTTLS\r\n");
  ASSERT_NE(hello, std::string::npos);
  // After STARTTLS only the TLS hello, and no second EHLO or AUTH in the clear.
  ASSERT_GT(sent.size(), hello + 10);
  EXPECT_EQ(sent[hello + 10], '\x16');
  EXPECT_EQ(sent.find("EHLO", hello), std::string::npos);
  EXPECT_EQ(sent.find("AUTH", hello), std::string::npos);
}

}  // namespace
}  // namespace kvo
