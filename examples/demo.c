/* A first look at the library from C: result codes of the frame functions. */
#include <stdio.h>

#include "kvo_email.h"

int main(void) {
  MessageHandle *message = NULL;
  printf("Kvo_EmailFreeMessage(NULL)        -> %d (EMAIL_ERR_INVALID_PARAMETER)\n",
         (int)Kvo_EmailFreeMessage(NULL));
  printf("Kvo_EmailFreeMessage(&null)       -> %d (EMAIL_ERR_INVALID_HANDLE)\n",
         (int)Kvo_EmailFreeMessage(&message));
  printf("Kvo_EmailSetDlgHelpCallback(NULL) -> %d (EMAIL_ERR_INVALID_HANDLE)\n",
         (int)Kvo_EmailSetDlgHelpCallback(NULL, 0, NULL, 0));
  return 0;
}
