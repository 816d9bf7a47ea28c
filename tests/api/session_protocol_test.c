/* Session handles carry their protocol: a session of the other protocol is
 * refused with -100 before any argument behind it is looked at, by every
 * function of one protocol, its create/destroy pair included; the time-out
 * and disconnect entry points, shared by both, and the last-reply reader take
 * either. */
#include <stddef.h>

#include "check.h"
#include "kvo_email.h"

static void smtp_functions_refuse(SessionHandle pop3) {
  MessageHandle* message = NULL;
  SessionHandle copy = pop3;

  EXPECT_EQ(Kvo_EmailAllocateMessage(&message), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailDestroySmtpSession(&copy), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_TRUE(copy == pop3); /* not destroyed, not cleared */
  EXPECT_EQ(Kvo_EmailSmtpConnect(pop3), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSmtpSetAuthInfo(pop3, "user", "secret"), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSmtpLogin(pop3, 0), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSmtpSendCommand(pop3, "NOOP"), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSmtpSendCommand(pop3, NULL), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSmtpSendMessage(pop3, message, 0, NULL, 0), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSmtpShowSendDialog(pop3, message, NULL, "Send", 0, NULL, 0), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
}

static void pop3_functions_refuse(SessionHandle smtp) {
  uint32_t count = 0, size = 0;
  int32_t entries = 0;
  Pop3SizeEntry* sizes = NULL;
  Pop3IdEntry* ids = NULL;
  Pop3IdEntry entry;
  MessageHandle* message = NULL;
  SessionHandle copy = smtp;

  entry.number = 1;
  EXPECT_EQ(Kvo_EmailDestroyPop3Session(&copy), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_TRUE(copy == smtp);
  EXPECT_EQ(Kvo_EmailPop3Connect(smtp), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3Login(smtp, "user", "secret", 0), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3SendNoop(smtp), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3GetDropListing(smtp, &count, &size), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3GetDropListing(smtp, NULL, NULL), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3GetMessageSize(smtp, 1, &size), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3GetMessageSizeList(smtp, &sizes, &entries), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3GetMessageID(smtp, &entry), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3GetMessageIDList(smtp, &ids, &entries), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3GetMessage(smtp, &message, 1, 0, NULL, 0), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3GetMessage(smtp, NULL, 1, 0, NULL, 0), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3MarkForDelete(smtp, 1), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3UnMarkAll(smtp), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_TRUE(sizes == NULL && ids == NULL && message == NULL);
}

/* The shared entry points behave the same under either name; the last reply
 * lives in the part both protocols share, so either session's can be read. */
static void shared_entries_accept_both(SessionHandle session) {
  char buffer[16];
  int32_t length = sizeof buffer;
  EXPECT_EQ(Kvo_EmailSmtpGetLastServerResponse(session, buffer, &length), EMAIL_SUCCESS);
  EXPECT_EQ(length, 0); /* nothing read yet */
  EXPECT_EQ(Kvo_EmailSmtpSetTimeout(session, 5), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailPop3SetTimeout(session, 5), EMAIL_SUCCESS);
  /* Not connected: whatever the code, it is the session's own, not -100. */
  const int32_t viaSmtp = Kvo_EmailSmtpDisconnect(session);
  const int32_t viaPop3 = Kvo_EmailPop3Disconnect(session);
  EXPECT_TRUE(viaSmtp != EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(viaPop3, viaSmtp);
}

int main(void) {
  SessionHandle smtp = NULL, pop3 = NULL;
  EXPECT_EQ(Kvo_EmailCreateSmtpSession(&smtp, "127.0.0.1", 1), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailCreatePop3Session(&pop3, "127.0.0.1", 1), EMAIL_SUCCESS);
  if (smtp == NULL || pop3 == NULL) return check_finish("session_protocol");

  smtp_functions_refuse(pop3);
  pop3_functions_refuse(smtp);
  shared_entries_accept_both(smtp);
  shared_entries_accept_both(pop3);

  /* Each session still works as its own protocol's and is destroyed by it. */
  EXPECT_EQ(Kvo_EmailSmtpSetAuthInfo(smtp, "user", "secret"), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailDestroySmtpSession(&smtp), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailDestroyPop3Session(&pop3), EMAIL_SUCCESS);
  EXPECT_TRUE(smtp == NULL && pop3 == NULL);
  return check_finish("session_protocol");
}
