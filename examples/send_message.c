/* Sends a short message with one attachment through an SMTP server.
 *
 *   send_message HOST PORT FROM TO FILE [USER]
 *
 * With USER the session logs in with AUTH LOGIN; the password comes from the environment
 * variable KVOMAIL_PASSWORD, never from the command line. */
#include <stdio.h>
#include <stdlib.h>

#include "kvo_email.h"

/* Composes the message first, then connects, logs in if a user was given, sends and disconnects,
   so a bad address or attachment is found before the server is contacted. The first failing call
   stores its code, has it printed together with the server's last reply if there is a session to
   ask, and jumps to done, where the session and message are released. The exit code is 0 only
   after a successful disconnect, 1 for a failed call and 2 for bad arguments or a missing
   password. */
static int report(const char* what, int32_t code, SessionHandle session) {
  char reply[512];
  int32_t length = (int32_t)sizeof reply;
  fprintf(stderr, "send_message: %s failed with code %d\n", what, (int)code);
  if (session != NULL && Kvo_EmailSmtpGetLastServerResponse(session, reply, &length) == EMAIL_SUCCESS &&
      length > 0) {
    fprintf(stderr, "server replied: %s", reply);
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 6 || argc > 7) {
    fprintf(stderr, "usage: send_message HOST PORT FROM TO FILE [USER]\n");
    return 2;
  }
  char* end = NULL;
  const long port = strtol(argv[2], &end, 10);
  /* Rejects trailing text such as 25x, and an empty argument, which parses as 0. The upper limit
     keeps the later cast to uint16_t from wrapping, as 65537 would become 1. */
  if (*end != '\0' || port < 1 || port > 65535) {
    fprintf(stderr, "send_message: invalid port '%s'\n", argv[2]);
    return 2;
  }
  const char* user = argc == 7 ? argv[6] : NULL;
  const char* password = getenv("KVOMAIL_PASSWORD");
  if (user != NULL && password == NULL) {
    fprintf(stderr, "send_message: set KVOMAIL_PASSWORD to log in as %s\n", user);
    return 2;
  }

  /* Both handles start as NULL so that the code at done can tell which of them were created. */
  MessageHandle* message = NULL;
  SessionHandle session = NULL;
  AddressPair from = {argv[3], NULL};
  AddressPair to = {argv[4], NULL};
  int status = 1;
  int32_t code;

  /* Every call returns EMAIL_SUCCESS (1) or a negative EMAIL_ERR_* code. */
  if ((code = Kvo_EmailAllocateMessage(&message)) != EMAIL_SUCCESS) {
    report("creating the message", code, NULL);
    goto done;
  }
  if ((code = Kvo_EmailAddAuthor(message, &from)) != EMAIL_SUCCESS ||
      (code = Kvo_EmailAddRecipient(message, &to, RECIPIENT_TO)) != EMAIL_SUCCESS ||
      (code = Kvo_EmailSetSubject(message, "The report you asked for")) != EMAIL_SUCCESS ||
      (code = Kvo_EmailSetBody(message, "Hello,\r\n\r\nthe report is attached.\r\n", BODY_FORMAT_PLAIN, NULL,
                               NULL, ENCODING_AUTO)) != EMAIL_SUCCESS ||
      (code = Kvo_EmailAddAttachment(message, argv[5], ENCODING_BASE64, NULL, NULL)) != EMAIL_SUCCESS) {
    report("composing the message", code, NULL);
    goto done;
  }

  if ((code = Kvo_EmailCreateSmtpSession(&session, argv[1], (uint16_t)port)) != EMAIL_SUCCESS) {
    report("creating the session", code, NULL);
    goto done;
  }
  if ((code = Kvo_EmailSmtpConnect(session)) != EMAIL_SUCCESS) {
    report("connecting", code, session);
    goto done;
  }
  /* The credentials must be set before the login call uses them. Without USER both calls are
     skipped. */
  if (user != NULL && ((code = Kvo_EmailSmtpSetAuthInfo(session, user, password)) != EMAIL_SUCCESS ||
                       (code = Kvo_EmailSmtpLogin(session, 0)) != EMAIL_SUCCESS)) {
    report("logging in", code, session);
    goto done;
  }
  if ((code = Kvo_EmailSmtpSendMessage(session, message, 0, NULL, 0)) != EMAIL_SUCCESS) {
    report("sending", code, session);
    goto done;
  }
  /* The send has already succeeded here, so a failure gives exit code 1 although the message was
     handed over. */
  if ((code = Kvo_EmailSmtpDisconnect(session)) != EMAIL_SUCCESS) {
    report("closing the connection", code, session);
    goto done;
  }
  printf("sent the message with %s to %s\n", argv[5], argv[4]);
  status = 0;

done:
  if (session != NULL) Kvo_EmailDestroySmtpSession(&session);
  if (message != NULL) Kvo_EmailFreeMessage(&message);
  return status;
}
