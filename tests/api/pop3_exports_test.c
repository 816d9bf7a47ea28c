/* The POP3 session functions from a C caller: the order of the argument
 * checks, and every function against a scripted server, with the list
 * records as a C caller lays them out. */
#define _POSIX_C_SOURCE 200809L
#include <stddef.h>

#include "check.h"
#include "kvo_email.h"
#include "mail_peer.h"

/* Runs without a server. The first group passes a null session, mostly with other bad arguments,
   to show that the handle is checked first; the second uses a real session that never connects. */
static void argument_checks(void) {
  SessionHandle none = NULL;
  uint32_t word = 0;
  int32_t count = 0;
  Pop3SizeEntry* sizes = NULL;
  Pop3IdEntry* ids = NULL;
  Pop3IdEntry entry;
  MessageHandle* message = NULL;

  EXPECT_EQ(Kvo_EmailCreatePop3Session(NULL, "127.0.0.1", 110), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailCreatePop3Session(&none, NULL, 110), EMAIL_ERR_INVALID_PARAMETER);
  /* A null pointer to the variable is a bad parameter, while a variable that holds null is a bad
     handle. */
  EXPECT_EQ(Kvo_EmailDestroyPop3Session(NULL), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailDestroyPop3Session(&none), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3SetTimeout(NULL, 1), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3Connect(NULL), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3Disconnect(NULL), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3Login(NULL, "u", "p", 0), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3SendNoop(NULL), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3GetDropListing(NULL, NULL, NULL), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3GetMessageSize(NULL, 1, NULL), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3GetMessageSizeList(NULL, NULL, NULL), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3GetMessageID(NULL, NULL), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3GetMessageIDList(NULL, NULL, NULL), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3GetMessage(NULL, NULL, 1, 0, NULL, 0), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3MarkForDelete(NULL, 1), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3UnMarkAll(NULL), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailPop3FreeMessageSizeList(NULL), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailPop3FreeMessageIDList(NULL), EMAIL_ERR_INVALID_PARAMETER);
  /* Freeing a list that is already null succeeds, unlike destroying a null session, so a caller
     may free its list variable unconditionally. */
  EXPECT_EQ(Kvo_EmailPop3FreeMessageSizeList(&sizes), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailPop3FreeMessageIDList(&ids), EMAIL_SUCCESS);

  SessionHandle session = NULL;
  /* Port 0 is accepted at creation and only matters on connecting: no server can listen there, so
     the connect below ends in a socket error. */
  EXPECT_EQ(Kvo_EmailCreatePop3Session(&session, "127.0.0.1", 0), EMAIL_SUCCESS);
  /* The session is not logged in either, yet the parameter code comes back, so missing outputs are
     noticed before the session's state. */
  EXPECT_EQ(Kvo_EmailPop3GetDropListing(session, NULL, NULL), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailPop3GetMessageSize(session, 1, NULL), EMAIL_ERR_INVALID_PARAMETER);
  /* Each list call is made twice with one output missing at a time, so that neither check can hide
     behind the other. */
  EXPECT_EQ(Kvo_EmailPop3GetMessageSizeList(session, NULL, &count), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailPop3GetMessageSizeList(session, &sizes, NULL), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailPop3GetMessageID(session, NULL), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailPop3GetMessageIDList(session, NULL, &count), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailPop3GetMessageIDList(session, &ids, NULL), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailPop3GetMessage(session, NULL, 1, 0, NULL, 0), EMAIL_ERR_INVALID_PARAMETER);
  /* Not logged in: -5 even for a number below 1. */
  EXPECT_EQ(Kvo_EmailPop3GetMessageSize(session, 0, &word), EMAIL_ERR_FAILED);
  /* The number is the input field of the record; the call is to fill in the identifier beside it. */
  entry.number = 1;
  EXPECT_EQ(Kvo_EmailPop3GetMessageID(session, &entry), EMAIL_ERR_FAILED);
  EXPECT_EQ(Kvo_EmailPop3GetMessage(session, &message, 1, 0, NULL, 0), EMAIL_ERR_FAILED);
  EXPECT_TRUE(message == NULL);
  EXPECT_EQ(Kvo_EmailPop3SendNoop(session), EMAIL_ERR_FAILED);
  EXPECT_EQ(Kvo_EmailPop3UnMarkAll(session), EMAIL_ERR_FAILED);
  EXPECT_EQ(Kvo_EmailPop3MarkForDelete(session, 1), EMAIL_ERR_FAILED);
  /* Not connected: QUIT cannot be sent. */
  EXPECT_EQ(Kvo_EmailPop3Disconnect(session), EMAIL_ERR_FAILED);
  EXPECT_EQ(Kvo_EmailPop3Connect(session), EMAIL_ERR_SOCKET);
  EXPECT_EQ(Kvo_EmailDestroyPop3Session(&session), EMAIL_SUCCESS);
  EXPECT_TRUE(session == NULL);
}

/* Counts the callback's runs; dialogue sets it back to 0 before the retrieval it measures. */
static int receiveCalls = 0;
/* Hands its third argument back as the result, so the callback has no fixed answer of its own. */
static int32_t KVO_EMAIL_CALL countReceive(SessionHandle session, int32_t received, int32_t value) {
  (void)session;
  (void)received;
  receiveCalls++;
  return value;
}

/* Plays one whole session. The calls below must send exactly the commands in steps, in that order:
   an extra, missing or reordered command makes the peer exit with a nonzero status, which the last
   check reports. A new call that sends something needs its own step at the same place. */
static void dialogue(void) {
  /* On Windows the peer is a thread that reads this array directly, so it has to stay alive until
     peer_finish returns. */
  const PeerStep steps[] = {
      {NULL, "+OK Dovecot ready.\r\n", 0},
      {"USER alice\r\n", "+OK\r\n", 0},
      {"PASS alice pw\r\n", "+OK Logged in.\r\n", 0},
      {"NOOP\r\n", "+OK\r\n", 0},
      {"STAT\r\n", "+OK 2 460\r\n", 0},
      {"STAT\r\n", "+OK 2 460\r\n", 0},
      {"LIST 2\r\n", "+OK 2 340\r\n", 0},
      {"LIST\r\n", "+OK 2 messages:\r\n1 120\r\n2 340\r\n.\r\n", 0},
      {"UIDL 2\r\n", "+OK 2 000000026b2a8d54\r\n", 0},
      {"UIDL\r\n", "+OK\r\n1 000000016b2a8d54\r\n2 000000026b2a8d54\r\n.\r\n", 0},
      {"RETR 1\r\n",
       "+OK 74 octets\r\nSubject: Over POP3\r\nFrom: a@example.test\r\n\r\n..starts with a "
       "dot\r\nbody\r\n.\r\n",
       0},
      {"TOP 2 0\r\n", "+OK\r\nSubject: Headers only\r\n\r\n.\r\n", 0},
      {"RETR 9\r\n", "-ERR There's no message 9.\r\n", 0},
      {"DELE 1\r\n", "+OK Marked to be deleted.\r\n", 0},
      {"DELE 9\r\n", "-ERR There's no message 9.\r\n", 0},
      {"RSET\r\n", "+OK\r\n", 0},
      {"LIST\r\n", "+OK 0 messages:\r\n.\r\n", 0},
      {"QUIT\r\n", "+OK Logging out.\r\n", 0},
  };
  MailPeer peer;
  /* PEER_STEPS expands to two arguments, the array and its length, and works on a real array only,
     not on a pointer. The start also fills in peer.port, which the session needs. */
  if (peer_start(&peer, PEER_STEPS(steps)) != 0) {
    CHECK_FAIL("peer start");
    return;
  }
  SessionHandle session = NULL;
  EXPECT_EQ(Kvo_EmailCreatePop3Session(&session, "127.0.0.1", peer.port), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailPop3SetTimeout(session, 2), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailPop3Connect(session), EMAIL_SUCCESS);

  /* A line break in a credential would smuggle in a command: refused
   * before anything is sent. */
  EXPECT_EQ(Kvo_EmailPop3Login(session, "alice\r\nDELE 1", "pw", 0), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailPop3Login(session, "alice", "pw\nDELE 1", 0), EMAIL_ERR_INVALID_PARAMETER);
  /* The space belongs to the password and is sent as it is: "PASS alice pw". */
  EXPECT_EQ(Kvo_EmailPop3Login(session, "alice", "alice pw", 0), EMAIL_SUCCESS);
  /* A second login is refused without sending anything, since the script goes on with NOOP and has
     no second USER. */
  EXPECT_EQ(Kvo_EmailPop3Login(session, "alice", "alice pw", 0), EMAIL_ERR_FAILED);
  EXPECT_EQ(Kvo_EmailPop3SendNoop(session), EMAIL_SUCCESS);

  uint32_t count = 0, size = 0;
  EXPECT_EQ(Kvo_EmailPop3GetDropListing(session, &count, &size), EMAIL_SUCCESS);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(size, 460);
  /* 7 is a marker: the second STAT reply says 460 again, so a stray write to size would show.
     Leaving out this one output is allowed. */
  size = 7;
  EXPECT_EQ(Kvo_EmailPop3GetDropListing(session, &count, NULL), EMAIL_SUCCESS);
  EXPECT_EQ(size, 7);

  /* The same number gave the general failure before login; now the range check is reached. No LIST
     is sent for it. */
  EXPECT_EQ(Kvo_EmailPop3GetMessageSize(session, 0, &size), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailPop3GetMessageSize(session, 2, &size), EMAIL_SUCCESS);
  EXPECT_EQ(size, 340);

  Pop3SizeEntry* sizes = NULL;
  int32_t entries = 0;
  EXPECT_EQ(Kvo_EmailPop3GetMessageSizeList(session, &sizes, &entries), EMAIL_SUCCESS);
  EXPECT_EQ(entries, 2);
  /* C callers index the array themselves, so the record sizes are part of the interface: two
     four-byte numbers without padding. */
  EXPECT_EQ(sizeof(Pop3SizeEntry), 8);
  if (sizes != NULL && entries == 2) {
    EXPECT_EQ(sizes[0].number, 1);
    EXPECT_EQ(sizes[0].size, 120);
    EXPECT_EQ(sizes[1].number, 2);
    EXPECT_EQ(sizes[1].size, 340);
  }
  EXPECT_EQ(Kvo_EmailPop3FreeMessageSizeList(&sizes), EMAIL_SUCCESS);
  EXPECT_TRUE(sizes == NULL);

  Pop3IdEntry entry;
  memset(&entry, 0, sizeof entry);
  entry.number = 2;
  EXPECT_EQ(Kvo_EmailPop3GetMessageID(session, &entry), EMAIL_SUCCESS);
  EXPECT_EQ(entry.number, 2);
  EXPECT_STREQ(entry.uniqueId, "000000026b2a8d54");

  Pop3IdEntry* ids = NULL;
  EXPECT_EQ(Kvo_EmailPop3GetMessageIDList(session, &ids, &entries), EMAIL_SUCCESS);
  EXPECT_EQ(entries, 2);
  /* Four bytes of number leave 71 for the identifier: the 70 characters POP3 allows at most, and a
     NUL. Ordinary alignment would round the record up to 76, so 75 proves it is packed. */
  EXPECT_EQ(sizeof(Pop3IdEntry), 75);
  EXPECT_EQ(offsetof(Pop3IdEntry, uniqueId), 4);
  if (ids != NULL && entries == 2) {
    /* The second record starts at byte 75, its number unaligned. */
    const unsigned char* bytes = (const unsigned char*)ids;
    uint32_t second = 0;
    /* memcpy, because reading a uint32_t through a pointer to an unaligned address is undefined in
       C. The identifier follows at 75 + 4 = 79. */
    memcpy(&second, bytes + 75, sizeof second);
    EXPECT_EQ(second, 2);
    EXPECT_STREQ((const char*)bytes + 79, "000000026b2a8d54");
    EXPECT_STREQ(ids[0].uniqueId, "000000016b2a8d54");
  }
  EXPECT_EQ(Kvo_EmailPop3FreeMessageIDList(&ids), EMAIL_SUCCESS);
  EXPECT_TRUE(ids == NULL);

  MessageHandle* message = NULL;
  char text[128];
  int32_t length = sizeof text;
  receiveCalls = 0;
  EXPECT_EQ(Kvo_EmailPop3GetMessage(session, &message, 1, 0, countReceive, 1), EMAIL_SUCCESS);
  /* Only a lower bound, as the number of calls may depend on how the data arrives in pieces. */
  EXPECT_TRUE(receiveCalls >= 2);
  EXPECT_TRUE(message != NULL && message->kind == HANDLE_KIND_PARSED);
  EXPECT_EQ(Kvo_EmailGetSubject(message, text, &length), EMAIL_SUCCESS);
  EXPECT_STREQ(text, "Over POP3");
  length = sizeof text;
  EXPECT_EQ(Kvo_EmailGetBody(message, text, &length, BODY_FORMAT_PLAIN, NULL), EMAIL_SUCCESS);
  /* POP3 doubles a dot that starts a line, so "..starts" on the wire becomes ".starts". The line
     with a single dot ends the message and is not part of it, while the line break after "body"
     is. */
  EXPECT_STREQ(text, ".starts with a dot\r\nbody\r\n");
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
  /* After a retrieval the session keeps no last reply. */
  length = sizeof text;
  /* The function with Smtp in its name takes a POP3 session as well. A length of 1 is just the NUL
     of an empty text. */
  EXPECT_EQ(Kvo_EmailSmtpGetLastServerResponse(session, NULL, &length), EMAIL_SUCCESS);
  EXPECT_EQ(length, 1);

  /* A fourth argument of 1 asks for the headers alone and goes out as "TOP 2 0"; with 0 the call
     above sent RETR. */
  EXPECT_EQ(Kvo_EmailPop3GetMessage(session, &message, 2, 1, NULL, 0), EMAIL_SUCCESS);
  length = sizeof text;
  EXPECT_EQ(Kvo_EmailGetSubject(message, text, &length), EMAIL_SUCCESS);
  EXPECT_STREQ(text, "Headers only");
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);

  EXPECT_EQ(Kvo_EmailPop3GetMessage(session, &message, 0, 0, NULL, 0), EMAIL_ERR_INVALID_PARAMETER);
  /* The server's -ERR becomes the reply code, and message stays null as the last release left it.
     The number 0 before it was refused without a command. */
  EXPECT_EQ(Kvo_EmailPop3GetMessage(session, &message, 9, 0, NULL, 0), EMAIL_ERR_SERVER_REPLY);
  EXPECT_TRUE(message == NULL);

  EXPECT_EQ(Kvo_EmailPop3MarkForDelete(session, 1), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailPop3MarkForDelete(session, 9), EMAIL_ERR_SERVER_REPLY);
  /* RSET still gets its answer, so the two -ERR replies have not ended the session. */
  EXPECT_EQ(Kvo_EmailPop3UnMarkAll(session), EMAIL_SUCCESS);

  /* An empty listing: count 0, the caller's pointer left as it was. */
  Pop3SizeEntry marker;
  /* The address of a local makes any write to the pointer visible. It was not allocated by the
     library, so it must not go to the list's free function. */
  sizes = &marker;
  entries = 5;
  EXPECT_EQ(Kvo_EmailPop3GetMessageSizeList(session, &sizes, &entries), EMAIL_SUCCESS);
  EXPECT_EQ(entries, 0);
  EXPECT_TRUE(sizes == &marker);

  EXPECT_EQ(Kvo_EmailPop3Disconnect(session), EMAIL_SUCCESS);
  /* The first call sent QUIT and ended the connection, so the second fails without sending
     anything. */
  EXPECT_EQ(Kvo_EmailPop3Disconnect(session), EMAIL_ERR_FAILED);
  EXPECT_EQ(Kvo_EmailDestroyPop3Session(&session), EMAIL_SUCCESS);
  /* Comes after the session is destroyed, because the peer reads on after its script until the
     client closes. 0 means that every command matched and nothing followed QUIT. */
  EXPECT_EQ(peer_finish(&peer), 0);
}

int main(void) {
  argument_checks();
  dialogue();
  return check_finish("pop3_exports_test");
}
