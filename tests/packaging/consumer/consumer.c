/* A program built against an installed copy of the library: it composes a message, saves it,
 * loads it back and prints its subject. */
#include <kvo_email.h>
#include <stdio.h>
#include <string.h>

/* Exits with 2 for a wrong argument count, 1 when a call fails or the subject read back differs,
   and 0 only on an exact match. */
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: consumer FILE.eml\n");
    return 2;
  }
  MessageHandle *composed = NULL, *loaded = NULL;
  AddressPair author = {"ada@example.org", "Ada"};
  AddressPair recipient = {"ben@example.net", NULL};
  char subject[64];
  int32_t length = (int32_t)sizeof subject;
  int status = 1;
  /* The chain stops at the first failure, so no later step uses a handle that an earlier one
     failed to produce. length goes in as the buffer size, 64, and a value of 64 or more afterwards
     takes the failure branch. */
  if (Kvo_EmailAllocateMessage(&composed) == EMAIL_SUCCESS &&
      Kvo_EmailAddAuthor(composed, &author) == EMAIL_SUCCESS &&
      Kvo_EmailAddRecipient(composed, &recipient, RECIPIENT_TO) == EMAIL_SUCCESS &&
      Kvo_EmailSetSubject(composed, "installed package") == EMAIL_SUCCESS &&
      Kvo_EmailSetBody(composed, "Hello\r\n", BODY_FORMAT_PLAIN, NULL, NULL, ENCODING_AUTO) ==
          EMAIL_SUCCESS &&
      Kvo_EmailSaveMessage(composed, argv[1], SAVE_FLAG_OVERWRITE) == EMAIL_SUCCESS &&
      Kvo_EmailLoadMessage(&loaded, argv[1]) == EMAIL_SUCCESS &&
      Kvo_EmailGetSubject(loaded, subject, &length) == EMAIL_SUCCESS && length < (int32_t)sizeof subject) {
    printf("subject: %s\n", subject);
    status = strcmp(subject, "installed package") == 0 ? 0 : 1;
  } else {
    fprintf(stderr, "consumer: a library call failed\n");
  }
  /* Both branches arrive here, and a handle whose call was never reached is still NULL. */
  if (loaded != NULL) Kvo_EmailFreeMessage(&loaded);
  if (composed != NULL) Kvo_EmailFreeMessage(&composed);
  return status;
}
