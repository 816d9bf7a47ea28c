// Sessions over TLS against a scripted peer on loopback: STARTTLS and STLS,
// implicit TLS, what the certificate checks refuse, cleartext sent after the
// upgrade reply, old protocols, stalled handshakes, and replies cut into
// one-byte records.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "compose/composed_message.h"
#include "core/base64.h"
#include "parse/parsed_message.h"
#include "platform/host_name.h"
#include "tls_peer.h"
#include "transport/pop3_session.h"
#include "transport/smtp_session.h"

namespace kvo {
namespace {

using Peer = test::TlsScriptedPeer;
using test::TestCertificates;
using Clock = std::chrono::steady_clock;

// The scripts compare the client's bytes exactly, so the expected line is built from this
// machine's own host name rather than a fixed one. If the platform gives no name, the tests expect
// "EHLO ?".
std::string ehlo() { return "EHLO " + platform::officialHostName().value_or("?") + "\r\n"; }

// The two EHLO replies differ on purpose. The cleartext one offers STARTTLS and no AUTH, the one
// under TLS offers AUTH and no STARTTLS, so a test can tell from capabilities() which of them the
// session kept.
const std::string kClearEhlo = "250-localhost\r\n250-SIZE 1000000\r\n250-STARTTLS\r\n250 HELP\r\n";
const std::string kTlsEhlo = "250-localhost\r\n250-SIZE 1000000\r\n250-AUTH PLAIN LOGIN\r\n250 HELP\r\n";

// Works for both SMTP and POP3 sessions and must run before connecting. A test that needs another
// time-out or other TLS settings calls the setter again afterwards, and the later call wins.
template <class Session>
void aim(Session& session, uint16_t port, Security security, const std::string& caFile,
         const char* host = "127.0.0.1") {
  session.setHost(host);
  session.setPort(port);
  session.setTimeout(5);
  session.setSecurity(security);
  // Starts from default settings, so only the CA file differs from what a session would use by
  // itself.
  TlsSettings settings;
  settings.caFile = caFile;
  session.setTlsSettings(settings);
}

TEST(SmtpStartTls, UpgradesAsksAgainAndSpeaksOnlyTlsAfterwards) {
  const auto& certs = TestCertificates::get();
  // Every step after startTls() goes through TLS, so the second EHLO, the login and QUIT must all
  // arrive encrypted. The length 14 counts NUL, alice, NUL, alicepw (1 + 5 + 1 + 7); without it
  // the string would end at the leading NUL and be empty.
  Peer peer({Peer::send("220 localhost ESMTP\r\n"), Peer::expect(ehlo()), Peer::send(kClearEhlo),
             Peer::expect("STARTTLS\r\n"), Peer::send("220 Ready to start TLS\r\n"), Peer::startTls(),
             Peer::expect(ehlo()), Peer::send(kTlsEhlo),
             Peer::expect("AUTH PLAIN " + encodeBase64(std::string("\0alice\0alicepw", 14)) + "\r\n"),
             Peer::send("235 2.7.0 Authentication successful\r\n"), Peer::expect("QUIT\r\n"),
             Peer::send("221 Bye\r\n")});
  SmtpSession session;
  aim(session, peer.port(), Security::StartTls, certs.caFile);
  // One call covers the greeting, the first EHLO, STARTTLS, the handshake and the second EHLO.
  ASSERT_TRUE(session.connectAndHello()) << session.lastError << " " << session.failureText();
  EXPECT_TRUE(session.encrypted());
  // What the server said before the upgrade must be forgotten: only the reply read under TLS
  // counts.
  EXPECT_EQ(session.capabilities(), kTlsEhlo);
  // The peer sets no version limit here, so both sides settle on the newest protocol, and TLS 1.3
  // suite names begin with TLS_.
  EXPECT_NE(session.tlsInfo().find("TLSv1.3 TLS_"), std::string::npos) << session.tlsInfo();
  EXPECT_NE(session.tlsInfo().find("subject CN=localhost; issuer CN=Kvo Test CA"), std::string::npos)
      << session.tlsInfo();
  session.setCredentials("alice", "alicepw");
  // With PLAIN and LOGIN both offered, Auto has to pick PLAIN and send the credentials along with
  // the command, since the script has no step for a separate prompt.
  session.setAuthMechanism(AuthMechanism::Auto);
  ASSERT_TRUE(session.login()) << session.lastError;
  EXPECT_TRUE(session.quit()) << session.lastError;
  // finish() comes before the checks on the peer, because problems and sawCloseNotify are filled
  // in while the script plays.
  peer.finish();
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(peer.problems.empty()) << peer.problems.front();
  // Set when the peer's read ends in a proper TLS shutdown, so this fails if the client merely
  // drops the socket after QUIT.
  EXPECT_TRUE(peer.sawCloseNotify);
  EXPECT_TRUE(session.tlsInfo().empty());
}

TEST(SmtpStartTls, ClearTextAfterTheReadyReplyIsNeverTakenAsProtected) {
  // The forged lines come in the same segment as the 220; a client that
  // kept them would read them as the EHLO reply over TLS.
  const auto& certs = TestCertificates::get();
  // The two forged lines form a complete multi-line reply, "250-" and then "250 ". A client that
  // kept them would not even notice that it had to wait for the real answer to its second EHLO.
  Peer peer({Peer::send("220 localhost ESMTP\r\n"), Peer::expect(ehlo()), Peer::send(kClearEhlo),
             Peer::expect("STARTTLS\r\n"), Peer::send("220 ready\r\n250-forged\r\n250 AUTH FORGED\r\n"),
             Peer::startTls(), Peer::expect(ehlo()), Peer::send(kTlsEhlo), Peer::expect("QUIT\r\n"),
             Peer::send("221 Bye\r\n")});
  SmtpSession session;
  aim(session, peer.port(), Security::StartTls, certs.caFile);
  ASSERT_TRUE(session.connectAndHello()) << session.lastError << " " << session.failureText();
  EXPECT_EQ(session.capabilities(), kTlsEhlo);
  // Leftover bytes would also shift every later reply by one, so the last response is checked as
  // well as the capabilities.
  EXPECT_EQ(session.lastResponse().value_or(""), kTlsEhlo);
  EXPECT_TRUE(session.quit());
  peer.finish();
  EXPECT_TRUE(peer.problems.empty()) << peer.problems.front();
}

// POP3 sends no second greeting after STLS, so a kept "+OK forged" would pass for the answer to
// USER, and the real "+OK" for the answer to PASS. Login would still seem to succeed.
TEST(Pop3Stls, ClearTextAfterTheStlsReplyIsDroppedAndLoginGoesOverTls) {
  const auto& certs = TestCertificates::get();
  Peer peer({Peer::send("+OK ready\r\n"), Peer::expect("STLS\r\n"),
             Peer::send("+OK Begin TLS negotiation now.\r\n+OK forged\r\n"), Peer::startTls(),
             Peer::expect("USER alice\r\n"), Peer::send("+OK\r\n"), Peer::expect("PASS alicepw\r\n"),
             Peer::send("+OK Logged in.\r\n"), Peer::expect("QUIT\r\n"), Peer::send("+OK Logging out.\r\n")});
  Pop3Session session;
  aim(session, peer.port(), Security::StartTls, certs.caFile);
  ASSERT_TRUE(session.connect()) << session.lastError << " " << session.failureText();
  ASSERT_TRUE(session.login("alice", "alicepw")) << session.lastError;
  // This is the check that exposes such a shift: with the forged line kept, the last response
  // would be the bare "+OK" meant for USER.
  EXPECT_EQ(session.lastResponse().value_or(""), "+OK Logged in.\r\n");
  EXPECT_TRUE(session.quit());
  peer.finish();
  EXPECT_TRUE(peer.problems.empty()) << peer.problems.front();
  EXPECT_TRUE(peer.sawCloseNotify);
}

// Asking for StartTls makes the upgrade a condition, not a preference. When it cannot be had, the
// session says goodbye and fails instead of carrying on in the clear. The three blocks cover SMTP
// without the offer, SMTP with a refusal, and POP3 with a refusal.
TEST(RequiredUpgrade, NotOfferedOrRefusedSendsOnlyQuit) {
  {
    // The server tempts the client with AUTH PLAIN but does not list STARTTLS.
    Peer peer({Peer::send("220 localhost ESMTP\r\n"), Peer::expect(ehlo()),
               Peer::send("250-localhost\r\n250 AUTH PLAIN\r\n"), Peer::expect("QUIT\r\n"),
               Peer::send("221 Bye\r\n")});
    SmtpSession session;
    aim(session, peer.port(), Security::StartTls, "");
    EXPECT_FALSE(session.connectAndHello());
    EXPECT_EQ(session.lastError, EMAIL_ERR_TLS_UNAVAILABLE);
    EXPECT_FALSE(session.connected());
    // Comparing the whole conversation proves that neither STARTTLS nor any AUTH was sent.
    EXPECT_EQ(peer.finish(), ehlo() + "QUIT\r\n");
  }
  {
    Peer peer({Peer::send("220 localhost ESMTP\r\n"), Peer::expect(ehlo()), Peer::send(kClearEhlo),
               Peer::expect("STARTTLS\r\n"), Peer::send("454 4.7.0 TLS not available\r\n"),
               Peer::expect("QUIT\r\n"), Peer::send("221 Bye\r\n")});
    SmtpSession session;
    aim(session, peer.port(), Security::StartTls, "");
    EXPECT_FALSE(session.connectAndHello());
    EXPECT_EQ(session.lastError, EMAIL_ERR_TLS_UNAVAILABLE);
    // The refusal is kept as the last response; the 221 that answers QUIT must not replace it.
    EXPECT_EQ(session.lastResponse().value_or(""), "454 4.7.0 TLS not available\r\n");
    EXPECT_EQ(peer.finish(), ehlo() + "STARTTLS\r\nQUIT\r\n");
  }
  {
    // The POP3 session sends STLS straight after the greeting without asking for capabilities, so
    // an unsupported upgrade shows up only as this -ERR.
    Peer peer({Peer::send("+OK ready\r\n"), Peer::expect("STLS\r\n"), Peer::send("-ERR unknown command\r\n"),
               Peer::expect("QUIT\r\n"), Peer::send("+OK Bye\r\n")});
    Pop3Session session;
    aim(session, peer.port(), Security::StartTls, "");
    EXPECT_FALSE(session.connect());
    EXPECT_EQ(session.lastError, EMAIL_ERR_TLS_UNAVAILABLE);
    EXPECT_FALSE(session.connected());
    EXPECT_EQ(session.lastResponse().value_or(""), "-ERR unknown command\r\n");
    EXPECT_EQ(peer.finish(), "STLS\r\nQUIT\r\n");
  }
}

// One row of the certificate table. The expected code also shapes the peer's script: only a row
// that expects success gets a greeting and a QUIT exchange after the handshake.
struct CertificateCase {
  const char* what;
  std::string certFile;
  std::string caFile;
  bool insecure;
  const char* host;
  int32_t code;
  const char* words;  // in the failure text
};

TEST(ImplicitTls, CertificateChecks) {
  const auto& certs = TestCertificates::get();
  // Each refused row has a single fault: the issuer, the name or the date. The last row combines a
  // wrong name with an unrelated CA, so it passes only if insecure turns off both checks.
  // "mismatch" is the part shared by the wording for host names and for addresses.
  const CertificateCase cases[] = {
      {"trusted, by address", certs.goodCert, certs.caFile, false, "127.0.0.1", EMAIL_SUCCESS, ""},
      {"trusted, by name", certs.goodCert, certs.caFile, false, "localhost", EMAIL_SUCCESS, ""},
      {"unknown CA", certs.goodCert, certs.otherCaFile, false, "127.0.0.1", EMAIL_ERR_CERTIFICATE,
       "certificate verify failed: unable to get local issuer certificate"},
      {"system store only", certs.goodCert, "", false, "127.0.0.1", EMAIL_ERR_CERTIFICATE,
       "unable to get local issuer certificate"},
      {"another name", certs.wrongNameCert, certs.caFile, false, "127.0.0.1", EMAIL_ERR_CERTIFICATE,
       "mismatch"},
      {"another name, by name", certs.wrongNameCert, certs.caFile, false, "localhost", EMAIL_ERR_CERTIFICATE,
       "mismatch"},
      {"expired", certs.expiredCert, certs.caFile, false, "127.0.0.1", EMAIL_ERR_CERTIFICATE,
       "certificate has expired"},
      {"another name, checks off", certs.wrongNameCert, certs.otherCaFile, true, "127.0.0.1", EMAIL_SUCCESS,
       ""},
  };
  for (const CertificateCase& c : cases) {
    SCOPED_TRACE(c.what);
    const bool ok = c.code == EMAIL_SUCCESS;
    // With implicit TLS the handshake comes first, before the server's greeting.
    std::vector<Peer::Step> steps = {Peer::startTls()};
    if (ok)
      steps.insert(steps.end(),
                   {Peer::send("+OK ready\r\n"), Peer::expect("QUIT\r\n"), Peer::send("+OK\r\n")});
    Peer::Options options;
    options.certFile = c.certFile;
    Peer peer(steps, options);
    Pop3Session session;
    aim(session, peer.port(), Security::Implicit, c.caFile, c.host);
    // Replaces the settings made by aim(), which has no way to set insecure.
    TlsSettings settings;
    if (c.caFile == "dir") {
      settings.caDirectory = certs.caDirectory;
    } else {
      settings.caFile = c.caFile;
    }
    settings.insecure = c.insecure;
    session.setTlsSettings(settings);
    // Folds the result into one code, so lastError is consulted only when connect() has failed.
    EXPECT_EQ(session.connect() ? EMAIL_SUCCESS : session.lastError, c.code) << session.failureText();
    EXPECT_NE(session.failureText().find(c.words), std::string::npos) << session.failureText();
    if (ok) {
      EXPECT_EQ(session.lastResponse().value_or(""), "+OK ready\r\n");
      EXPECT_TRUE(session.quit());
    } else {
      EXPECT_FALSE(session.connected());
      EXPECT_FALSE(session.quit());  // nothing more goes out, not even QUIT
    }
    // The server name and the start of TLS are recorded during the handshake, so the script has to
    // be over before they are read.
    const std::string& received = peer.finish();
    // SNI goes out for a name, never for an address.
    EXPECT_EQ(peer.serverName, std::string(c.host) == "localhost" ? "localhost" : "");
    // Handshake bytes go straight to the TLS engine and are not counted as received. startTls() is
    // the first step, so tlsStartedAt is 0 and a refused session must have sent nothing at all
    // beyond the handshake.
    if (!ok) {
      EXPECT_EQ(received.size(), peer.tlsStartedAt) << "sent after the failed handshake: " << received;
    }
  }
}

// Capping the version also makes the peer drop its own security level to 0, so it is willing to
// speak TLS 1.0 and the refusal has to come from the client. The certificate is the good one,
// which is why a plain TLS error is expected and not a certificate error.
TEST(ImplicitTls, AServerOfferingOnlyTls10IsRefused) {
  Peer::Options options;
  options.maxVersion = TLS1_VERSION;
  Peer peer({Peer::startTls()}, options);
  SmtpSession session;
  aim(session, peer.port(), Security::Implicit, TestCertificates::get().caFile);
  EXPECT_FALSE(session.connect());
  EXPECT_EQ(session.lastError, EMAIL_ERR_TLS);
  EXPECT_NE(session.failureText().find("TLS handshake failed"), std::string::npos) << session.failureText();
  EXPECT_FALSE(session.connected());
  peer.finish();
  EXPECT_FALSE(peer.handshakeDone);
}

TEST(ImplicitTls, AStalledHandshakeTimesOut) {
  // The peer stays silent for 4 seconds, well past the upper bound of 2.5 checked below, so a
  // failure caused by its hang-up cannot pass for the time-out.
  Peer peer({Peer::pause(4000), Peer::closeRaw()});
  Pop3Session session;
  aim(session, peer.port(), Security::Implicit, TestCertificates::get().caFile);
  // Shortens the 5 seconds set by aim().
  session.setTimeout(1);
  const auto start = Clock::now();
  EXPECT_FALSE(session.connect());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(session.lastError, EMAIL_ERR_TIMEOUT);
  // Slightly under the full second, to leave room for timer rounding.
  EXPECT_GE(seconds, 0.9);
  EXPECT_LT(seconds, 2.5);
  EXPECT_FALSE(session.connected());
}

// Each byte arrives as a record of its own, so a single read yields one character and line ends,
// dots and terminators are all split. The session must gather input until the reply is complete.
TEST(ImplicitTls, RepliesInOneByteRecordsAreReadWhole) {
  // The text as it travels, with the leading dot of a line doubled. It is 34 octets here (18 + 10
  // + 6) and 33 once the extra dot is removed.
  const std::string message = "Subject: split\r\n\r\n..dotted\r\nline\r\n";
  const std::string retr = "+OK " + std::to_string(message.size()) + " octets\r\n" + message + ".\r\n";
  Peer peer({Peer::startTls(), Peer::sendBytewise("+OK ready\r\n"), Peer::expect("USER alice\r\n"),
             Peer::sendBytewise("+OK\r\n"), Peer::expect("PASS alicepw\r\n"),
             Peer::sendBytewise("+OK in\r\n"), Peer::expect("RETR 1\r\n"), Peer::sendBytewise(retr),
             Peer::expect("LIST\r\n"), Peer::sendBytewise("+OK 2 messages\r\n1 120\r\n2 340\r\n.\r\n"),
             Peer::expect("QUIT\r\n"), Peer::sendBytewise("+OK bye\r\n")});
  Pop3Session session;
  aim(session, peer.port(), Security::Implicit, TestCertificates::get().caFile);
  ASSERT_TRUE(session.connect()) << session.lastError << session.failureText();
  ASSERT_TRUE(session.login("alice", "alicepw")) << session.lastError;
  std::string text;
  ASSERT_TRUE(session.retrieve(1, false, false, text)) << session.lastError;
  // The doubled dot is single again and the closing "." line is gone, while the line ends stay.
  EXPECT_EQ(text, "Subject: split\r\n\r\n.dotted\r\nline\r\n");
  std::vector<Pop3SizeEntry> sizes;
  ASSERT_TRUE(session.sizeList(sizes)) << session.lastError;
  // An ASSERT, because the next line indexes the second entry.
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[1].size, 340u);
  EXPECT_TRUE(session.quit());
  peer.finish();
  EXPECT_TRUE(peer.problems.empty()) << peer.problems.front();

  // The same for SMTP, where the reader must go on past each "250-" line until it meets the one
  // with a space after the code.
  Peer smtpPeer({Peer::startTls(), Peer::sendBytewise("220 localhost\r\n"), Peer::expect(ehlo()),
                 Peer::sendBytewise(kTlsEhlo), Peer::expect("QUIT\r\n"), Peer::sendBytewise("221 Bye\r\n")});
  SmtpSession smtp;
  aim(smtp, smtpPeer.port(), Security::Implicit, TestCertificates::get().caFile);
  ASSERT_TRUE(smtp.connectAndHello()) << smtp.lastError << smtp.failureText();
  EXPECT_EQ(smtp.lastResponse().value_or(""), kTlsEhlo);
  EXPECT_TRUE(smtp.quit());
  smtpPeer.finish();
  EXPECT_TRUE(smtpPeer.problems.empty()) << smtpPeer.problems.front();
}

// TLS engines commonly report a socket closed without close_notify as an error. Here the answer to
// QUIT has already arrived whole, so the session must still count the goodbye as a success.
TEST(ImplicitTls, APeerClosingWithoutCloseNotifyAfterItsReplyIsNoError) {
  Peer peer({Peer::startTls(), Peer::send("+OK ready\r\n"), Peer::expect("QUIT\r\n"),
             Peer::send("+OK bye\r\n"), Peer::closeRaw()});
  Pop3Session session;
  aim(session, peer.port(), Security::Implicit, TestCertificates::get().caFile);
  ASSERT_TRUE(session.connect()) << session.lastError << session.failureText();
  EXPECT_TRUE(session.quit()) << session.lastError;
  peer.finish();
  EXPECT_TRUE(peer.problems.empty()) << peer.problems.front();
}

// The counterpart of the test before it: the same abrupt close, but in the middle of a reply.
TEST(ImplicitTls, AReplyCutByAHangUpIsStillAnError) {
  Peer peer({Peer::startTls(), Peer::send("+OK ready\r\n"), Peer::expect("LIST\r\n"),
             Peer::send("+OK 2 messages\r\n1 120\r\n"), Peer::closeRaw()});
  Pop3Session session;
  aim(session, peer.port(), Security::Implicit, TestCertificates::get().caFile);
  ASSERT_TRUE(session.connect()) << session.lastError << session.failureText();
  // Uses the low-level send and read so that no login is needed. The listing lacks its closing "."
  // line, and a multi-line read must not return the part that did arrive as if it were the whole.
  ASSERT_TRUE(session.send("LIST\r\n"));
  EXPECT_FALSE(session.readReply(ReplyShape::Pop3MultiLine));
  EXPECT_EQ(session.lastError, EMAIL_ERR_CONNECTION_CLOSED);
}

TEST(ImplicitTls, ARecordCutAcrossSegmentsIsWaitedForWithinTheTimeOut) {
  {
    // After the first half the socket has data but the engine can decrypt nothing yet. The client
    // has to go back to waiting, and the other half comes 300 ms later, well within the 5 seconds.
    Peer peer({Peer::startTls(), Peer::sendSplitRecord("+OK ready\r\n", 300), Peer::expect("QUIT\r\n"),
               Peer::send("+OK bye\r\n")});
    Pop3Session session;
    aim(session, peer.port(), Security::Implicit, TestCertificates::get().caFile);
    ASSERT_TRUE(session.connect()) << session.lastError << session.failureText();
    EXPECT_EQ(session.lastResponse().value_or(""), "+OK ready\r\n");
    EXPECT_TRUE(session.quit());
  }
  // The rest of the record never comes: the wait ends with the time-out,
  // not with the peer's hang-up three seconds later.
  Peer peer({Peer::startTls(), Peer::sendSplitRecord("+OK ready\r\n", -1), Peer::closeRaw()});
  // The handshake itself succeeds; it is the read of the greeting inside connect() that runs out
  // of time.
  Pop3Session session;
  aim(session, peer.port(), Security::Implicit, TestCertificates::get().caFile);
  session.setTimeout(1);
  const auto start = Clock::now();
  EXPECT_FALSE(session.connect());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(session.lastError, EMAIL_ERR_TIMEOUT);
  EXPECT_LT(seconds, 2.5);
}

TEST(SmtpStartTls, TheDialogSendUpgradesBeforeItLogsIn) {
  const auto& certs = TestCertificates::get();
  // The session is given no mechanism, and the script expects AUTH LOGIN although PLAIN is offered
  // too. The message itself is read only up to its closing dot line, so its generated headers need
  // not be known here.
  Peer peer({Peer::send("220 localhost ESMTP\r\n"),
             Peer::expect(ehlo()),
             Peer::send(kClearEhlo),
             Peer::expect("STARTTLS\r\n"),
             Peer::send("220 go ahead\r\n"),
             Peer::startTls(),
             Peer::expect(ehlo()),
             Peer::send(kTlsEhlo),
             Peer::expect("AUTH LOGIN\r\n"),
             Peer::send("334 VXNlcm5hbWU6\r\n"),
             Peer::expect(encodeBase64("alice") + "\r\n"),
             Peer::send("334 UGFzc3dvcmQ6\r\n"),
             Peer::expect(encodeBase64("alicepw") + "\r\n"),
             Peer::send("235 ok\r\n"),
             Peer::expect("MAIL FROM:<sender@example.test>\r\n"),
             Peer::send("250 OK\r\n"),
             Peer::expect("RCPT TO:<alice@example.test>\r\n"),
             Peer::send("250 Ok\r\n"),
             Peer::expect("DATA\r\n"),
             Peer::send("354 go\r\n"),
             Peer::expectUpTo("\r\n.\r\n"),
             Peer::send("250 queued\r\n"),
             Peer::expect("QUIT\r\n"),
             Peer::send("221 bye\r\n")});
  ComposedMessage message;
  ASSERT_TRUE(message.addAuthor("sender@example.test", nullptr));
  ASSERT_TRUE(message.addRecipient("alice@example.test", nullptr, RECIPIENT_TO));
  ASSERT_TRUE(message.setBody("over TLS\r\n", "plain", "us-ascii", ENCODING_7BIT));
  SmtpSession session;
  aim(session, peer.port(), Security::StartTls, certs.caFile);
  session.setCredentials("alice", "alicepw");
  // A single call runs the whole dialogue from connecting to QUIT, which is why the session is
  // already closed when it returns.
  ASSERT_TRUE(session.dialogSend(message, true, true, false)) << session.lastError << session.failureText();
  EXPECT_FALSE(session.connected());
  const std::string& received = peer.finish();
  EXPECT_TRUE(peer.problems.empty()) << peer.problems.front();
  // Everything after STARTTLS, the password above all, went over TLS.
  EXPECT_EQ(received.substr(0, peer.tlsStartedAt), ehlo() + "STARTTLS\r\n");
  EXPECT_TRUE(peer.sawCloseNotify);
}

// A progress callback returns 1 to continue and 0 to stop: 49999 bytes received goes on, 50000
// ends the transfer.
int32_t stopAfter50k(SessionHandle, int32_t received, int32_t) { return received < 50000 ? 1 : 0; }

TEST(ImplicitTls, ProgressCallbacksSeeAndStopATransferAsOverTcp) {
  const std::string body(300000, 'x');
  std::string message = "Subject: big\r\n\r\n";
  // Cuts the body into lines of 76 characters: 3947 full ones and a last one of 28. With line ends
  // and header the message is about 308 kB, far beyond the point where the callback stops it.
  for (size_t at = 0; at < body.size(); at += 76) message += body.substr(at, 76) + "\r\n";
  Peer peer({Peer::startTls(), Peer::send("+OK ready\r\n"), Peer::expect("USER alice\r\n"),
             Peer::send("+OK\r\n"), Peer::expect("PASS alicepw\r\n"), Peer::send("+OK in\r\n"),
             Peer::expect("RETR 1\r\n"), Peer::send("+OK\r\n" + message + ".\r\n")});
  Pop3Session session;
  aim(session, peer.port(), Security::Implicit, TestCertificates::get().caFile);
  ASSERT_TRUE(session.connect()) << session.lastError << session.failureText();
  ASSERT_TRUE(session.login("alice", "alicepw")) << session.lastError;
  std::unique_ptr<ParsedMessage> parsed;
  // The callback stops the transfer partway, so no message may be handed out. The rest of the
  // reply is still on its way, which leaves the connection unusable for another command, and the
  // session must close it.
  EXPECT_FALSE(session.getMessage(1, 0, stopAfter50k, 0, parsed));
  EXPECT_EQ(session.lastError, EMAIL_ERR_ABORTED);
  EXPECT_FALSE(session.connected());
  EXPECT_EQ(parsed, nullptr);
  peer.finish();
  // The peer may still have been sending when the client hung up.
  for (const std::string& problem : peer.problems) EXPECT_EQ(problem, "send failed");
}

TEST(ConnectFailure, TheSystemsWordsAreKept) {
  uint16_t closedPort = 0;
  {
    // This peer serves only to obtain a loopback port that nobody will be listening on once the
    // block ends.
    Peer gone({Peer::closeRaw()});
    closedPort = gone.port();
    // A bare connection gives the peer a client, so that its one step can be played before it is
    // destroyed.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(closedPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(probe);
  }
  // The peer is gone by now, so the system refuses the connection before any TLS begins. That must
  // be reported as a socket error in the system's words, not as a failed handshake.
  Pop3Session session;
  aim(session, closedPort, Security::Implicit, "");
  EXPECT_FALSE(session.connect());
  EXPECT_EQ(session.lastError, EMAIL_ERR_SOCKET);
  EXPECT_EQ(session.failureText(), "connection refused");
}

}  // namespace
}  // namespace kvo
