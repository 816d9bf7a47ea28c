/* The TLS and login-mechanism functions from a C caller: argument checks,
 * the string output rule of the three getters, the POP3 reply getter and
 * the words for a failed connect, a required STLS that the server refuses,
 * and a POP3 AUTH PLAIN login. */
#define _POSIX_C_SOURCE 200809L
#include "check.h"
#include "kvo_email.h"
#include "mail_peer.h"

/* Exercises the TLS, login-mechanism and last-error functions, moving from calls that need no
   network to real connections. Argument checks run on sessions that never connect, then a connect
   to a closed port must yield readable words, and finally a scripted POP3 server first refuses
   STLS and then accepts a PLAIN login. The getters share one length convention, but a short buffer
   is handled in two ways: the error text is withheld and its needed size reported, while the
   server reply is cut to fit. */
static void argument_checks(void) {
  char buffer[8];
  int32_t length = sizeof buffer;
  EXPECT_EQ(Kvo_EmailSetSecurity(NULL, SECURITY_STARTTLS), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSetTlsOptions(NULL, NULL, NULL, 0), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailGetTlsInfo(NULL, buffer, &length), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSetAuthMechanism(NULL, AUTH_PLAIN), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3GetLastServerResponse(NULL, buffer, &length), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailGetSessionErrorText(NULL, buffer, &length), EMAIL_ERR_INVALID_HANDLE);

  SessionHandle smtp = NULL, pop3 = NULL;
  EXPECT_EQ(Kvo_EmailCreateSmtpSession(&smtp, "127.0.0.1", 25), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailCreatePop3Session(&pop3, "127.0.0.1", 110), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSetSecurity(smtp, 3), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailSetSecurity(smtp, -1), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailSetSecurity(smtp, SECURITY_IMPLICIT), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSetTlsOptions(smtp, NULL, NULL, 0x02), EMAIL_ERR_INVALID_PARAMETER);
  /* The path is only stored at this point: a file that does not exist is no reason to refuse the
     options. */
  EXPECT_EQ(Kvo_EmailSetTlsOptions(smtp, "/nonexistent/ca.pem", NULL, TLS_FLAG_INSECURE), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSetAuthMechanism(smtp, 6), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailSetAuthMechanism(smtp, -1), EMAIL_ERR_INVALID_PARAMETER);
  /* This mechanism belongs to POP3: the SMTP session refuses it and the POP3 session on the next
     line takes it. */
  EXPECT_EQ(Kvo_EmailSetAuthMechanism(smtp, AUTH_USER_PASS), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailSetAuthMechanism(pop3, AUTH_USER_PASS), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailPop3GetLastServerResponse(smtp, buffer, &length), EMAIL_ERR_INVALID_HANDLE);
  /* The loop relies on the constants from AUTH_AUTO to AUTH_OAUTHBEARER being consecutive, and on
     AUTH_USER_PASS lying outside them, since SMTP refuses it. */
  for (int32_t m = AUTH_AUTO; m <= AUTH_OAUTHBEARER; m++)
    EXPECT_EQ(Kvo_EmailSetAuthMechanism(smtp, m), EMAIL_SUCCESS);

  /* The getters: a null or zero length word is refused; nothing yet reads as empty. */
  int32_t(KVO_EMAIL_CALL * getters[])(SessionHandle, char*, int32_t*) = {
      Kvo_EmailGetTlsInfo, Kvo_EmailGetSessionErrorText, Kvo_EmailPop3GetLastServerResponse};
  for (size_t i = 0; i < sizeof getters / sizeof getters[0]; i++) {
    EXPECT_EQ(getters[i](pop3, buffer, NULL), EMAIL_ERR_INVALID_PARAMETER);
    length = 0;
    EXPECT_EQ(getters[i](pop3, buffer, &length), EMAIL_ERR_INVALID_PARAMETER);
    length = sizeof buffer;
    /* A marker, so that the empty result proves the getter wrote a NUL and did not merely leave
       the buffer alone. */
    buffer[0] = 'x';
    EXPECT_EQ(getters[i](pop3, buffer, &length), EMAIL_SUCCESS);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(buffer[0], '\0');
    length = 5;
    EXPECT_EQ(getters[i](pop3, NULL, &length), EMAIL_SUCCESS);
    /* With a null buffer the size needed comes back: no characters and one NUL. */
    EXPECT_EQ(length, 1);
  }
  EXPECT_EQ(Kvo_EmailDestroySmtpSession(&smtp), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailDestroyPop3Session(&pop3), EMAIL_SUCCESS);
}

static void refused_connect_in_words(void) {
  /* A port that was just free: nothing listens there now. */
  kvo_start_sockets();
  kvo_socket_t probe = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  /* The port is still 0 from the memset, so the system picks a free one; getsockname then tells
     which. */
  bind(probe, (struct sockaddr*)&address, size);
  getsockname(probe, (struct sockaddr*)&address, &size);
  kvo_close_socket(probe);

  SessionHandle session = NULL;
  /* sin_port is in network byte order, while the session takes a plain number. */
  EXPECT_EQ(Kvo_EmailCreateSmtpSession(&session, "127.0.0.1", ntohs(address.sin_port)), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSetSecurity(session, SECURITY_STARTTLS), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSmtpConnect(session), EMAIL_ERR_SOCKET);
  char words[64];
  int32_t length = sizeof words;
  EXPECT_EQ(Kvo_EmailGetSessionErrorText(session, words, &length), EMAIL_SUCCESS);
  EXPECT_STREQ(words, "connection refused");
  /* Too small a buffer: nothing copied, the size needed reported. */
  char small[4] = "abc";
  length = sizeof small;
  EXPECT_EQ(Kvo_EmailGetSessionErrorText(session, small, &length), EMAIL_SUCCESS);
  /* 18 characters and the NUL make 19, well over the 4 bytes offered. */
  EXPECT_EQ(length, (int32_t)strlen("connection refused") + 1);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(Kvo_EmailDestroySmtpSession(&session), EMAIL_SUCCESS);
}

static void refused_stls_and_plain_login(void) {
  /* The client must send QUIT by itself after the refusal: the test never disconnects this
     session, and the peer is checked before the session is destroyed. */
  const PeerStep refusing[] = {
      {NULL, "+OK ready\r\n", 0},
      {"STLS\r\n", "-ERR [SYS/PERM] TLS support isn't enabled.\r\n", 0},
      {"QUIT\r\n", "+OK Logging out.\r\n", 0},
  };
  MailPeer peer;
  if (peer_start(&peer, PEER_STEPS(refusing)) != 0) {
    CHECK_FAIL("peer start");
    return;
  }
  SessionHandle session = NULL;
  EXPECT_EQ(Kvo_EmailCreatePop3Session(&session, "127.0.0.1", peer.port), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailPop3SetTimeout(session, 2), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSetSecurity(session, SECURITY_STARTTLS), EMAIL_SUCCESS);
  /* STARTTLS is a demand, not a preference: when the server refuses, the connect fails instead of
     going on in plain text. */
  EXPECT_EQ(Kvo_EmailPop3Connect(session), EMAIL_ERR_TLS_UNAVAILABLE);
  char reply[64];
  int32_t length = 16;
  /* The refusal, cut to the buffer as the SMTP getter cuts. */
  EXPECT_EQ(Kvo_EmailPop3GetLastServerResponse(session, reply, &length), EMAIL_SUCCESS);
  /* Of the 16 bytes offered, 15 carry text and one the NUL, so the reply ends right after the
     bracket. */
  EXPECT_EQ(length, 15);
  EXPECT_STREQ(reply, "-ERR [SYS/PERM]");
  EXPECT_EQ(peer_finish(&peer), 0);

  /* CAPA comes first even though the mechanism is fixed. The credentials then travel on the AUTH
     line itself, as the base64 form of a NUL, "alice", a NUL and "alice pw". */
  const PeerStep plain[] = {
      {NULL, "+OK ready\r\n", 0},
      {"CAPA\r\n", "+OK\r\nUSER\r\nSASL PLAIN LOGIN\r\n.\r\n", 0},
      {"AUTH PLAIN AGFsaWNlAGFsaWNlIHB3\r\n", "+OK Logged in.\r\n", 0},
      {"QUIT\r\n", "+OK Logging out.\r\n", 0},
  };
  if (peer_start(&peer, PEER_STEPS(plain)) != 0) {
    CHECK_FAIL("peer start");
    return;
  }
  /* The first session is released here, before its variable takes the new handle. */
  EXPECT_EQ(Kvo_EmailDestroyPop3Session(&session), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailCreatePop3Session(&session, "127.0.0.1", peer.port), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailPop3SetTimeout(session, 2), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSetAuthMechanism(session, AUTH_PLAIN), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailPop3Connect(session), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailPop3Login(session, "alice", "alice pw", 0), EMAIL_SUCCESS);
  length = sizeof reply;
  EXPECT_EQ(Kvo_EmailPop3GetLastServerResponse(session, reply, &length), EMAIL_SUCCESS);
  /* With room enough the reply is kept whole, its CR LF included. */
  EXPECT_STREQ(reply, "+OK Logged in.\r\n");
  /* Sends the QUIT that ends the script. */
  EXPECT_EQ(Kvo_EmailPop3Disconnect(session), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailDestroyPop3Session(&session), EMAIL_SUCCESS);
  EXPECT_EQ(peer_finish(&peer), 0);
}

int main(void) {
  argument_checks();
  refused_connect_in_words();
  refused_stls_and_plain_login();
  return check_finish("security_exports_test");
}
