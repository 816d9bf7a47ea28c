/* The frame functions from a C caller: check order on null arguments. */
#include "check.h"
#include "kvo_email.h"

int main(void) {
  MessageHandle *none = NULL;
  EXPECT_EQ(Kvo_EmailFreeMessage(NULL), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailFreeMessage(&none), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSetDlgHelpCallback(NULL, 1, NULL, 2), EMAIL_ERR_INVALID_HANDLE);
  return check_finish("frame_test");
}
