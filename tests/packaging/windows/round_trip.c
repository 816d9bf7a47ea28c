/* A Windows program built against the installed header and import library:
 * sends a message through SMTP with AUTH LOGIN, fetches it back over POP3
 * and reads its subject. A progress callback, declared with the library's
 * calling convention, counts the bytes sent.
 * Usage: round_trip SMTP_PORT POP3_PORT USER PASSWORD ADDRESS SUBJECT */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kvo_email.h"

/* Evaluates the call once, keeping its result in rc_, and on failure prints the call's source
   text, so variable names appear rather than their values. It returns 1 from the enclosing
   function, which must therefore return an int. */
#define CHECK(call)                                                \
  do {                                                             \
    int32_t rc_ = (call);                                          \
    if (rc_ != EMAIL_SUCCESS) {                                    \
      fprintf(stderr, "%s: %d (line %d)\n", #call, rc_, __LINE__); \
      return 1;                                                    \
    }                                                              \
  } while (0)

static int32_t progressCalls;

/* Counts calls, not bytes: one is added only when value is the 42 that main hands to
   Kvo_EmailSmtpSendMessage, which shows that the caller's value arrives intact. */
static int32_t KVO_EMAIL_CALL onProgress(SessionHandle session, int32_t sent, int32_t total, int32_t value) {
  (void)session;
  (void)sent;
  (void)total;
  if (value == 42) progressCalls++;
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 7) {
    fprintf(stderr, "usage: round_trip SMTP_PORT POP3_PORT USER PASSWORD ADDRESS SUBJECT\n");
    return 2;
  }
  const uint16_t smtpPort = (uint16_t)atoi(argv[1]);
  const uint16_t pop3Port = (uint16_t)atoi(argv[2]);
  const char* user = argv[3];
  const char* password = argv[4];
  const char* address = argv[5];
  const char* subject = argv[6];

  SessionHandle smtp = NULL;
  MessageHandle* message = NULL;
  AddressPair mailbox = {(char*)address, (char*)"Round Trip"};
  CHECK(Kvo_EmailCreateSmtpSession(&smtp, "127.0.0.1", smtpPort));
  CHECK(Kvo_EmailSmtpConnect(smtp));
  /* Kvo_EmailSmtpLogin takes no credentials, so they must be stored in the session before it; the
     POP3 login below receives them directly. */
  CHECK(Kvo_EmailSmtpSetAuthInfo(smtp, user, password));
  CHECK(Kvo_EmailSmtpLogin(smtp, 0));
  CHECK(Kvo_EmailAllocateMessage(&message));
  CHECK(Kvo_EmailAddAuthor(message, &mailbox));
  CHECK(Kvo_EmailAddRecipient(message, &mailbox, RECIPIENT_TO));
  CHECK(Kvo_EmailSetSubject(message, subject));
  CHECK(Kvo_EmailSetBody(message, "Sent from Windows.\r\n", BODY_FORMAT_PLAIN, NULL, NULL, ENCODING_AUTO));
  CHECK(Kvo_EmailSmtpSendMessage(smtp, message, 0, onProgress, 42));
  CHECK(Kvo_EmailSmtpDisconnect(smtp));
  CHECK(Kvo_EmailDestroySmtpSession(&smtp));
  CHECK(Kvo_EmailFreeMessage(&message));
  /* A send can succeed without reporting progress, so the counter is tested separately. */
  if (progressCalls < 1) {
    fprintf(stderr, "the progress callback was not called\n");
    return 1;
  }

  SessionHandle pop3 = NULL;
  uint32_t count = 0, size = 0;
  CHECK(Kvo_EmailCreatePop3Session(&pop3, "127.0.0.1", pop3Port));
  CHECK(Kvo_EmailPop3Connect(pop3));
  CHECK(Kvo_EmailPop3Login(pop3, user, password, 0));
  CHECK(Kvo_EmailPop3GetDropListing(pop3, &count, &size));
  int found = 0;
  /* Runs from the highest message number down to 1, since POP3 numbering starts at 1. With count 3
     it tries 3, 2, 1 and ends at 0; with count 0 the body never runs, so the unsigned number
     cannot wrap. */
  for (uint32_t number = count; number >= 1 && !found; number--) {
    MessageHandle* fetched = NULL;
    char text[256];
    /* Set afresh on each pass, because the call gets a pointer to it and the next message needs
       the full 256 again. */
    int32_t length = (int32_t)sizeof text;
    CHECK(Kvo_EmailPop3GetMessage(pop3, &fetched, (int32_t)number, 0, NULL, 0));
    CHECK(Kvo_EmailGetSubject(fetched, text, &length));
    if (strcmp(text, subject) == 0) {
      found = 1;
      /* POP3 removes marked messages only when the session ends with QUIT, so marking has to come
         before the disconnect. */
      CHECK(Kvo_EmailPop3MarkForDelete(pop3, (int32_t)number));
    }
    CHECK(Kvo_EmailFreeMessage(&fetched));
  }
  CHECK(Kvo_EmailPop3Disconnect(pop3));
  CHECK(Kvo_EmailDestroyPop3Session(&pop3));
  /* Tested after the session is closed and destroyed, so a missing message still ends the session
     in order. */
  if (!found) {
    fprintf(stderr, "no message with the subject \"%s\" among %u\n", subject, count);
    return 1;
  }
  printf("fetched back: %s\n", subject);
  return 0;
}
