/* The SMTP session functions from a C caller: the order of the argument
 * checks, a whole dialogue against a scripted server, the last reply under
 * its truncating output rule, and sending a composed message. */
#define _POSIX_C_SOURCE 200809L
#include "check.h"
#include "kvo_email.h"
#include "mail_peer.h"

/* Most calls here pass several bad arguments at once, so the code that comes back shows which
   check runs first: a missing session outranks a missing text, buffer or message. */
static void argument_checks(void) {
  SessionHandle none = NULL;
  char buffer[8];
  int32_t length = sizeof buffer;
  /* A handle built by hand on the stack, with NULL as its first field. It has a valid address, so
     its refusal below shows that more is tested than the pointer being NULL. */
  MessageHandle fake = {NULL, HANDLE_KIND_PARSED, 0, NULL, 0};

  EXPECT_EQ(Kvo_EmailCreateSmtpSession(NULL, "127.0.0.1", 25), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailCreateSmtpSession(&none, NULL, 25), EMAIL_ERR_INVALID_PARAMETER);
  /* The refused calls above must not have stored anything in the caller's variable. */
  EXPECT_TRUE(none == NULL);
  EXPECT_EQ(Kvo_EmailDestroySmtpSession(NULL), EMAIL_ERR_INVALID_PARAMETER);
  /* Two different errors: NULL instead of the variable's address is a bad parameter, while a
     variable that holds NULL is a bad handle. */
  EXPECT_EQ(Kvo_EmailDestroySmtpSession(&none), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSmtpSetTimeout(NULL, 5), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSmtpConnect(NULL), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSmtpDisconnect(NULL), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSmtpSetAuthInfo(NULL, "u", "p"), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSmtpLogin(NULL, 0), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSmtpSendCommand(NULL, NULL), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSmtpGetLastServerResponse(NULL, NULL, NULL), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSmtpSendMessage(NULL, NULL, 0, NULL, 0), EMAIL_ERR_INVALID_HANDLE);

  SessionHandle session = NULL;
  /* Creating a session neither connects nor judges the port, so 0 is accepted here and shows up
     only at the connect further down. */
  EXPECT_EQ(Kvo_EmailCreateSmtpSession(&session, "127.0.0.1", 0), EMAIL_SUCCESS);
  EXPECT_TRUE(session != NULL);
  /* The same missing text as above, but with a real session: now the parameter check is reached
     and its code comes back. */
  EXPECT_EQ(Kvo_EmailSmtpSendCommand(session, NULL), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailSmtpGetLastServerResponse(session, buffer, NULL), EMAIL_ERR_INVALID_PARAMETER);
  /* The length goes in as the capacity of the buffer. With 0 there is no room even for the
     terminator, which is an error and not a truncation. */
  length = 0;
  EXPECT_EQ(Kvo_EmailSmtpGetLastServerResponse(session, buffer, &length), EMAIL_ERR_INVALID_PARAMETER);
  /* The session is good from here on, so this invalid handle is the message. */
  EXPECT_EQ(Kvo_EmailSmtpSendMessage(session, NULL, 0, NULL, 0), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSmtpSendMessage(session, &fake, 0, NULL, 0), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSmtpSetTimeout(session, 3), EMAIL_SUCCESS);

  /* No reply read yet: the empty string, or a size of 1 without a buffer. */
  length = sizeof buffer;
  /* Filled with '#' so that the empty string found afterwards must have been written by the call. */
  memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(Kvo_EmailSmtpGetLastServerResponse(session, buffer, &length), EMAIL_SUCCESS);
  EXPECT_EQ(length, 0);
  EXPECT_STREQ(buffer, "");
  /* The last call overwrote length with its result, 0, so the capacity has to be set again before
     each call. */
  length = sizeof buffer;
  EXPECT_EQ(Kvo_EmailSmtpGetLastServerResponse(session, NULL, &length), EMAIL_SUCCESS);
  EXPECT_EQ(length, 1);

  /* Not connected: every protocol step fails with -5. */
  EXPECT_EQ(Kvo_EmailSmtpSendCommand(session, "NOOP"), EMAIL_ERR_FAILED);
  EXPECT_EQ(Kvo_EmailSmtpDisconnect(session), EMAIL_ERR_FAILED);
  EXPECT_EQ(Kvo_EmailSmtpLogin(session, 0), EMAIL_ERR_FAILED);

  /* Port 0 was kept; nothing listens there. */
  EXPECT_EQ(Kvo_EmailSmtpConnect(session), EMAIL_ERR_SOCKET);
  /* Destroying takes the address of the variable and sets it to NULL, which lets the same variable
     hold the next session. */
  EXPECT_EQ(Kvo_EmailDestroySmtpSession(&session), EMAIL_SUCCESS);
  EXPECT_TRUE(session == NULL);

  /* The name is looked up at connect time, not here. The top-level domain .invalid is reserved, so
     it does not resolve on a correctly set up network. */
  EXPECT_EQ(Kvo_EmailCreateSmtpSession(&session, "no-such-host.invalid", 25), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSmtpConnect(session), EMAIL_ERR_HOST_NOT_FOUND);
  EXPECT_EQ(Kvo_EmailDestroySmtpSession(&session), EMAIL_SUCCESS);
}

/* Shared by the tests, so each one sets it to 0 just before the send it counts. */
static int progressCalls = 0;
/* Returns the last argument given to Kvo_EmailSmtpSendMessage, which lets the test choose the
   outcome: 0 stops the send, 1 lets it go on. */
static int32_t KVO_EMAIL_CALL countProgress(SessionHandle session, int32_t sent, int32_t total,
                                            int32_t value) {
  (void)session;
  (void)sent;
  (void)total;
  progressCalls++;
  return value;
}

/* Starts the scripted server and connects a new session to it; 0 (counted as
 * a failure) when the server cannot start. */
static int connect_to_peer(MailPeer* peer, const PeerStep* steps, size_t count, SessionHandle* session) {
  if (peer_start(peer, steps, count) != 0) {
    CHECK_FAIL("peer start");
    return 0;
  }
  *session = NULL;
  /* The port is known only once the peer has started, so the session cannot be created any
     earlier. */
  EXPECT_EQ(Kvo_EmailCreateSmtpSession(session, "127.0.0.1", peer->port), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSmtpSetTimeout(*session, 2), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSmtpConnect(*session), EMAIL_SUCCESS);
  return 1;
}

static void dialogue(void) {
  /* Each step pairs the text expected from the client with the reply to it. The first has no text
     because an SMTP server speaks first. The order is that of the calls below, and the Bcc address
     has a RCPT TO of its own, since the envelope names hidden recipients too. */
  const PeerStep steps[] = {
      {NULL, "220 localhost ESMTP\r\n", 0},
      {peer_hello("EHLO"), "250-localhost\r\n250-AUTH LOGIN\r\n250 HELP\r\n", 0},
      {"AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n", 0},
      {"YWxpY2U=\r\n", "334 UGFzc3dvcmQ6\r\n", 0},
      {"YWxpY2Vwdw==\r\n", "235 2.7.0 Authentication successful\r\n", 0},
      {"NOOP\r\n", "500 Error: bad syntax\r\n", 0},
      {"RSET\r\n", "250 OK\r\n", 0},
      {"MAIL FROM:<sender@example.test>\r\n", "250 OK\r\n", 0},
      {"RCPT TO:<alice@example.test>\r\n", "250 Ok\r\n", 0},
      {"RCPT TO:<hidden@example.test>\r\n", "250 Ok\r\n", 0},
      {"DATA\r\n", "354 End data with <CR><LF>.<CR><LF>\r\n", 0},
  };
  MailPeer peer;
  SessionHandle session = NULL;
  if (!connect_to_peer(&peer, PEER_STEPS(steps), &session)) return;

  /* The whole multi-line reply, and the truncating copy. */
  char buffer[128];
  /* The reply is kept with its line ends: 15 + 16 + 10 = 41 characters, terminator not counted. */
  int32_t length = sizeof buffer;
  EXPECT_EQ(Kvo_EmailSmtpGetLastServerResponse(session, buffer, &length), EMAIL_SUCCESS);
  EXPECT_STREQ(buffer, "250-localhost\r\n250-AUTH LOGIN\r\n250 HELP\r\n");
  EXPECT_EQ(length, 41);
  /* A capacity of 5 leaves room for four characters and the terminator. The cut is reported as
     success, with the length that was copied. */
  length = 5;
  EXPECT_EQ(Kvo_EmailSmtpGetLastServerResponse(session, buffer, &length), EMAIL_SUCCESS);
  EXPECT_STREQ(buffer, "250-");
  EXPECT_EQ(length, 4);
  /* Without a buffer the capacity passed in plays no part: the answer is the size needed, 41
     characters plus the terminator. */
  length = 5;
  EXPECT_EQ(Kvo_EmailSmtpGetLastServerResponse(session, NULL, &length), EMAIL_SUCCESS);
  EXPECT_EQ(length, 42);

  EXPECT_EQ(Kvo_EmailSmtpSetAuthInfo(session, "alice", "alicepw"), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSmtpLogin(session, 0), EMAIL_SUCCESS);

  /* A raw command succeeds whatever the server says. */
  EXPECT_EQ(Kvo_EmailSmtpSendCommand(session, "NOOP"), EMAIL_SUCCESS);
  /* Just enough for the three digits of the reply code and the terminator. */
  length = 4;
  EXPECT_EQ(Kvo_EmailSmtpGetLastServerResponse(session, buffer, &length), EMAIL_SUCCESS);
  EXPECT_STREQ(buffer, "500");
  EXPECT_EQ(length, 3);
  /* This command brings its own CR LF and NOOP above did not, yet the script expects a single line
     end for both. */
  EXPECT_EQ(Kvo_EmailSmtpSendCommand(session, "RSET\r\n"), EMAIL_SUCCESS);

  MessageHandle* message = NULL;
  AddressPair author = {"sender@example.test", "Sender"};
  AddressPair to = {"alice@example.test", "Alice"};
  AddressPair bcc = {"hidden@example.test", NULL};
  EXPECT_EQ(Kvo_EmailAllocateMessage(&message), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailAddAuthor(message, &author), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailAddRecipient(message, &to, RECIPIENT_TO), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailAddRecipient(message, &bcc, RECIPIENT_BCC), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSetSubject(message, "From C"), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSetBody(message, "Hello\r\n", BODY_FORMAT_PLAIN, NULL, "us-ascii", ENCODING_7BIT),
            EMAIL_SUCCESS);
  /* The callback stops the send before the first byte of the text: the
   * connection is closed, and the server has seen nothing after DATA. */
  progressCalls = 0;
  /* The last argument is what countProgress returns, here 0, so its first call is also its last. */
  EXPECT_EQ(Kvo_EmailSmtpSendMessage(session, message, 0, countProgress, 0), EMAIL_ERR_ABORTED);
  EXPECT_EQ(progressCalls, 1);
  /* The abort has left the session unconnected, so a command fails just as it does before any
     connect. */
  EXPECT_EQ(Kvo_EmailSmtpSendCommand(session, "NOOP"), EMAIL_ERR_FAILED);
  EXPECT_EQ(peer_finish(&peer), 0);

  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailDestroySmtpSession(&session), EMAIL_SUCCESS);
}

static void fallback_and_send(void) {
  /* The server refuses EHLO, and the connect must then try HELO and still succeed. The step marked
     1 gives only the end of the message: the body's last line ".dot" arrives as "..dot", gets its
     CR LF, and a lone dot closes the text. */
  const PeerStep steps[] = {
      {NULL, "220 localhost ESMTP\r\n", 0},
      {peer_hello("EHLO"), "500 Error: command not recognized\r\n", 0},
      {peer_hello("HELO"), "250 localhost\r\n", 0},
      {"MAIL FROM:<sender@example.test>\r\n", "250 OK\r\n", 0},
      {"RCPT TO:<alice@example.test>\r\n", "250 Ok\r\n", 0},
      {"DATA\r\n", "354 go ahead\r\n", 0},
      {"\r\n\r\n..dot\r\n.\r\n", "250 2.0.0 Ok: queued\r\n", 1},
      {"QUIT\r\n", "221 Bye\r\n", 0},
  };
  MailPeer peer;
  SessionHandle session = NULL;
  if (!connect_to_peer(&peer, PEER_STEPS(steps), &session)) return;
  /* Without an accepted EHLO there is no AUTH LOGIN, and nothing is sent. */
  EXPECT_EQ(Kvo_EmailSmtpSetAuthInfo(session, "alice", NULL), EMAIL_SUCCESS);
  /* The script has no step between HELO and MAIL FROM, so anything sent by this login would break
     the dialogue. */
  EXPECT_EQ(Kvo_EmailSmtpLogin(session, 0), EMAIL_ERR_FAILED);

  MessageHandle* message = NULL;
  /* The address already has angle brackets, and MAIL FROM must still carry only one pair. */
  AddressPair author = {"<sender@example.test>", NULL};
  AddressPair to = {"alice@example.test", NULL};
  EXPECT_EQ(Kvo_EmailAllocateMessage(&message), EMAIL_SUCCESS);
  /* Refused by the writer before anything is sent: no author yet. */
  EXPECT_EQ(Kvo_EmailAddRecipient(message, &to, RECIPIENT_TO), EMAIL_SUCCESS);
  /* The refusal leaves both the session and the message usable: the same pair is sent successfully
     below. */
  EXPECT_EQ(Kvo_EmailSmtpSendMessage(session, message, 0, NULL, 0), EMAIL_ERR_NO_AUTHOR);
  EXPECT_EQ(Kvo_EmailAddAuthor(message, &author), EMAIL_SUCCESS);
  /* A body ending in a dot line: stuffed on the wire, CR LF added. */
  EXPECT_EQ(Kvo_EmailSetBody(message, "Hi\r\n\r\n.dot", BODY_FORMAT_PLAIN, NULL, "us-ascii", ENCODING_7BIT),
            EMAIL_SUCCESS);
  progressCalls = 0;
  EXPECT_EQ(Kvo_EmailSmtpSendMessage(session, message, 0, countProgress, 1), EMAIL_SUCCESS);
  EXPECT_EQ(progressCalls, 2);
  /* Sends the QUIT that is the script's last step, so it has to come before peer_finish. */
  EXPECT_EQ(Kvo_EmailSmtpDisconnect(session), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailDestroySmtpSession(&session), EMAIL_SUCCESS);
  EXPECT_EQ(peer_finish(&peer), 0);
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
}

int main(void) {
  argument_checks();
  dialogue();
  fallback_and_send();
  return check_finish("smtp_exports_test");
}
