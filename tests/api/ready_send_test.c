/* Sending a ready message text and the protocol trace, from a C caller: the
 * argument checks in their order, and a whole send against a scripted server
 * whose trace shows no credential. */
#define _POSIX_C_SOURCE 200809L
#include "check.h"
#include "kvo_email.h"
#include "mail_peer.h"

/* Checks the call that sends a ready-made message text, first with arguments it must refuse on a
   session that never connects, then through a full login and send to a scripted local server.
   collect is the trace callback: it appends each traced line to one static buffer, which the send
   test searches after the session and the peer are done. The argument test runs no exchange while
   collect is installed, so the searches see the second test's lines alone. */
static char traced[4096];
static int traced_calls = 0;

static void KVO_EMAIL_CALL collect(int32_t value, int32_t direction, const char* line, int32_t length) {
  EXPECT_EQ(value, 7);
  EXPECT_EQ((int32_t)strlen(line), length);
  /* The static buffer starts zeroed, so the first line lands at offset 0. snprintf is given only
     the space left and keeps the closing NUL, so a long trace is cut short. */
  size_t used = strlen(traced);
  snprintf(traced + used, sizeof traced - used, "%s%s\n", direction == TRACE_DIRECTION_SENT ? "> " : "< ",
           line);
  ++traced_calls;
}

static void argument_checks(void) {
  const char* to[] = {"b@example.test"};
  EXPECT_EQ(Kvo_EmailSetTraceCallback(NULL, collect, 0), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSmtpSendText(NULL, "a@b", to, 1, "x", 1, NULL, 0), EMAIL_ERR_INVALID_HANDLE);

  SessionHandle session = NULL;
  EXPECT_EQ(Kvo_EmailCreateSmtpSession(&session, "127.0.0.1", 0), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSmtpSendText(session, "a@b", NULL, 1, "x", 1, NULL, 0), EMAIL_ERR_INVALID_PARAMETER);
  /* A negative count is a bad argument, while the count of 0 below is well formed and reports a
     missing recipient instead. */
  EXPECT_EQ(Kvo_EmailSmtpSendText(session, "a@b", to, -1, "x", 1, NULL, 0), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailSmtpSendText(session, "a@b", to, 1, NULL, 1, NULL, 0), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailSmtpSendText(session, "a@b", to, 1, "x", -1, NULL, 0), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailSmtpSendText(session, "a@b", to, 0, "x", 1, NULL, 0), EMAIL_ERR_NO_RECIPIENT);
  /* The bad address comes second, so the check has to go past the first entry to find it. */
  const char* bad[] = {"b@example.test", "c@example.test>"};
  EXPECT_EQ(Kvo_EmailSmtpSendText(session, "a@b", bad, 2, "x", 1, NULL, 0), EMAIL_ERR_INVALID_ADDRESS);
  /* Checked, then refused for want of a connection. */
  EXPECT_EQ(Kvo_EmailSmtpSendText(session, NULL, to, 1, "x", 1, NULL, 0), EMAIL_ERR_FAILED);
  EXPECT_EQ(Kvo_EmailSetTraceCallback(session, collect, 7), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSetTraceCallback(session, NULL, 0), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailDestroySmtpSession(&session), EMAIL_SUCCESS);
}

static void send_with_trace(void) {
  const PeerStep steps[] = {
      {NULL, "220 localhost ESMTP\r\n", 0},
      {peer_hello("EHLO"), "250-localhost\r\n250 AUTH LOGIN\r\n", 0},
      {"AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n", 0},
      {"YWxpY2U=\r\n", "334 UGFzc3dvcmQ6\r\n", 0},
      {"YWxpY2Vwdw==\r\n", "235 2.7.0 Authentication successful\r\n", 0},
      {"MAIL FROM:<a@example.test>\r\n", "250 OK\r\n", 0},
      {"RCPT TO:<b@example.test>\r\n", "250 Ok\r\n", 0},
      {"DATA\r\n", "354 go ahead\r\n", 0},
      {"Subject: s\r\n\r\n..\r\nend\r\n.\r\n", "250 queued\r\n", 0},
  };
  MailPeer peer;
  if (peer_start(&peer, PEER_STEPS(steps)) != 0) {
    CHECK_FAIL("peer start");
    return;
  }
  SessionHandle session = NULL;
  EXPECT_EQ(Kvo_EmailCreateSmtpSession(&session, "127.0.0.1", peer.port), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSmtpSetTimeout(session, 2), EMAIL_SUCCESS);
  /* Installed before the connect so that the login exchange is traced from its start; the 7 comes
     back as the callback's value. */
  EXPECT_EQ(Kvo_EmailSetTraceCallback(session, collect, 7), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSmtpConnect(session), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSmtpSetAuthInfo(session, "alice", "alicepw"), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSmtpLogin(session, 0), EMAIL_SUCCESS);
  const char* to[] = {"b@example.test", "b@example.test"};
  /* These 17 bytes use bare LF. On the wire each line ends in CR LF, the lone dot is doubled and
     the end mark follows: 12 + 2 + 4 + 5 + 3 = 26 bytes, the count the trace must report. */
  const char text[] = "Subject: s\n\n.\nend";
  EXPECT_EQ(Kvo_EmailSmtpSendText(session, "a@example.test", to, 2, text, (int32_t)strlen(text), NULL, 0),
            EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailDestroySmtpSession(&session), EMAIL_SUCCESS);
  EXPECT_EQ(peer_finish(&peer), 0);
  /* Both credential lines in the script begin with these characters, so one search covers the user
     name and the password. */
  EXPECT_TRUE(strstr(traced, "YWxpY2") == NULL);
  EXPECT_TRUE(
      strstr(traced, "> AUTH LOGIN\n< 334 VXNlcm5hbWU6\n> <hidden>\n< 334 UGFzc3dvcmQ6\n> <hidden>\n") !=
      NULL);
  /* The address given twice went once (the peer also refuses a second RCPT). */
  EXPECT_TRUE(strstr(strstr(traced, "> RCPT TO:") + 1, "> RCPT TO:") == NULL);
  EXPECT_TRUE(strstr(traced, "> (message text, 26 bytes)\n< 250 queued\n") != NULL);
}

int main(void) {
  argument_checks();
  send_with_trace();
  if (check_failures != 0) fprintf(stderr, "trace:\n%s", traced);
  return check_finish("ready_send_test");
}
