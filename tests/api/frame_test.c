/* The frame functions from a C caller: check order and help fields. */
#include <stdio.h>
#include <stdlib.h>

#include "kvo_email.h"

static int failures = 0;
#define EXPECT_EQ(actual, expected)                                                          \
  do {                                                                                       \
    long long a_ = (long long)(actual), e_ = (long long)(expected);                          \
    if (a_ != e_) {                                                                          \
      fprintf(stderr, "%s:%d: %s is %lld, expected %lld\n", __FILE__, __LINE__, #actual, a_, \
              e_);                                                                           \
      failures++;                                                                            \
    }                                                                                        \
  } while (0)

int main(void) {
  MessageHandle *none = NULL;
  EXPECT_EQ(Kvo_EmailFreeMessage(NULL), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailFreeMessage(&none), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSetDlgHelpCallback(NULL, 1, NULL, 2), EMAIL_ERR_INVALID_HANDLE);
  if (failures == 0) puts("frame_test: ok");
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
