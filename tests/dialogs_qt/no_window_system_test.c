/* With no window system to reach (no display, or no window module), both
 * dialog functions return EMAIL_ERR_DIALOG_CREATE and the host goes on: Qt
 * would abort the process if the module let it try. Asked twice, because
 * the second call finds the state the first one left. */
#include <stdio.h>
#include <string.h>

#include "kvo_email.h"

static int failures = 0;

static void expect(int32_t got, int32_t want, const char* what) {
  if (got != want) {
    fprintf(stderr, "%s: got %d, expected %d\n", what, (int)got, (int)want);
    failures++;
  }
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  MessageHandle* parsed = NULL;
  expect(Kvo_EmailLoadMessage(&parsed, argv[1]), EMAIL_SUCCESS, "load");
  MessageHandle* message = NULL;
  expect(Kvo_EmailAllocateMessage(&message), EMAIL_SUCCESS, "allocate");
  SessionHandle session = NULL;
  expect(Kvo_EmailCreateSmtpSession(&session, "127.0.0.1", 25), EMAIL_SUCCESS, "session");
  for (int round = 0; round < 2; round++) {
    expect(Kvo_EmailShowViewDialog(parsed, NULL, "view", 0), EMAIL_ERR_DIALOG_CREATE, "view dialog");
    expect(Kvo_EmailSmtpShowSendDialog(session, message, NULL, "compose", 0, NULL, 0),
           EMAIL_ERR_DIALOG_CREATE, "send dialog");
  }
  Kvo_EmailDestroySmtpSession(&session);
  Kvo_EmailFreeMessage(&message);
  Kvo_EmailFreeMessage(&parsed);
  printf("host still running after the dialog calls\n");
  return failures == 0 ? 0 : 1;
}
