/* Minimal assertions for the C interface tests: each failure is printed and
 * counted; check_finish() prints the verdict and gives the exit status. */
#ifndef KVO_TEST_CHECK_H
#define KVO_TEST_CHECK_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Compares values, strings and conditions for the tests and adds up what does not match. The
   macros write the source position and the offending text to stderr, raise one counter and let the
   test go on, so a single run can report several mismatches. check_finish() reads that counter
   once the checks are done and turns it into the exit status. The counter is static, so each
   source file that includes this header counts for itself. */
static int check_failures = 0;

/* Both sides are evaluated once, into locals, so an argument may be a call with side effects.
   Widening to long long lets enums, int32_t and lengths share one print format. */
#define EXPECT_EQ(actual, expected)                                                               \
  do {                                                                                            \
    long long a_ = (long long)(actual), e_ = (long long)(expected);                               \
    if (a_ != e_) {                                                                               \
      fprintf(stderr, "%s:%d: %s is %lld, expected %lld\n", __FILE__, __LINE__, #actual, a_, e_); \
      check_failures++;                                                                           \
    }                                                                                             \
  } while (0)

/* NULL on either side is a failure, even when both are NULL, and is tested first because strcmp()
   needs two real strings. */
#define EXPECT_STREQ(actual, expected)                                                       \
  do {                                                                                       \
    const char *a_ = (actual), *e_ = (expected);                                             \
    if (a_ == NULL || e_ == NULL || strcmp(a_, e_) != 0) {                                   \
      fprintf(stderr, "%s:%d: %s is \"%s\", expected \"%s\"\n", __FILE__, __LINE__, #actual, \
              a_ ? a_ : "(null)", e_ ? e_ : "(null)");                                       \
      check_failures++;                                                                      \
    }                                                                                        \
  } while (0)

#define EXPECT_TRUE(condition)                                                 \
  do {                                                                         \
    if (!(condition)) {                                                        \
      fprintf(stderr, "%s:%d: %s is false\n", __FILE__, __LINE__, #condition); \
      check_failures++;                                                        \
    }                                                                          \
  } while (0)

#define CHECK_FAIL(what)                                                \
  do {                                                                  \
    fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, (what)); \
    check_failures++;                                                   \
  } while (0)

/* Any count above zero becomes EXIT_FAILURE, so main() can return this value directly. */
static int check_finish(const char* name) {
  if (check_failures == 0) {
    printf("%s: ok\n", name);
    return EXIT_SUCCESS;
  }
  printf("%s: %d failure(s)\n", name, check_failures);
  return EXIT_FAILURE;
}

#endif
