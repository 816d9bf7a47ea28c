/* Lists a POP3 maildrop: number, size, unique id and subject of every message. The subjects come
 * from the headers alone (TOP n 0), so nothing is downloaded in full and nothing is deleted.
 *
 *   list_maildrop HOST PORT USER
 *
 * The password comes from the environment variable KVOMAIL_PASSWORD. */
#include <stdio.h>
#include <stdlib.h>

#include "kvo_email.h"

static const char* idOf(const Pop3IdEntry* ids, int32_t count, uint32_t number) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t n = ids[i].number; /* a packed record: read the field by value */
    if (n == number) return ids[i].uniqueId;
  }
  return "-";
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: list_maildrop HOST PORT USER\n");
    return 2;
  }
  char* end = NULL;
  const long port = strtol(argv[2], &end, 10);
  if (*end != '\0' || port < 1 || port > 65535) {
    fprintf(stderr, "list_maildrop: invalid port '%s'\n", argv[2]);
    return 2;
  }
  const char* password = getenv("KVOMAIL_PASSWORD");
  if (password == NULL) {
    fprintf(stderr, "list_maildrop: set KVOMAIL_PASSWORD to log in as %s\n", argv[3]);
    return 2;
  }

  SessionHandle session = NULL;
  Pop3SizeEntry* sizes = NULL;
  Pop3IdEntry* ids = NULL;
  int32_t count = 0, idCount = 0;
  int status = 1;
  int32_t code;

  if ((code = Kvo_EmailCreatePop3Session(&session, argv[1], (uint16_t)port)) != EMAIL_SUCCESS ||
      (code = Kvo_EmailPop3Connect(session)) != EMAIL_SUCCESS ||
      (code = Kvo_EmailPop3Login(session, argv[3], password, 0)) != EMAIL_SUCCESS) {
    fprintf(stderr, "list_maildrop: logging in failed with code %d\n", (int)code);
    goto done;
  }
  /* An empty maildrop gives a count of 0 and leaves the array pointer null. */
  if ((code = Kvo_EmailPop3GetMessageSizeList(session, &sizes, &count)) != EMAIL_SUCCESS ||
      (code = Kvo_EmailPop3GetMessageIDList(session, &ids, &idCount)) != EMAIL_SUCCESS) {
    fprintf(stderr, "list_maildrop: listing failed with code %d\n", (int)code);
    goto done;
  }
  for (int32_t i = 0; i < count; ++i) {
    MessageHandle* headers = NULL;
    char subject[256] = "";
    int32_t length = (int32_t)sizeof subject;
    if (Kvo_EmailPop3GetMessage(session, &headers, (int32_t)sizes[i].number, 1, NULL, 0) == EMAIL_SUCCESS) {
      /* A longer subject does not fit: then the length word holds the size needed instead. */
      if (Kvo_EmailGetSubject(headers, subject, &length) != EMAIL_SUCCESS ||
          length >= (int32_t)sizeof subject) {
        subject[0] = '\0';
      }
      Kvo_EmailFreeMessage(&headers);
    }
    printf("%4u %8u  %-20s %s\n", (unsigned)sizes[i].number, (unsigned)sizes[i].size,
           idOf(ids, idCount, sizes[i].number), subject);
  }
  printf("%d message(s)\n", (int)count);
  status = Kvo_EmailPop3Disconnect(session) == EMAIL_SUCCESS ? 0 : 1;

done:
  Kvo_EmailPop3FreeMessageSizeList(&sizes);
  Kvo_EmailPop3FreeMessageIDList(&ids);
  if (session != NULL) Kvo_EmailDestroyPop3Session(&session);
  return status;
}
