/* Shared pieces of the reading tests: loading the fixture messages and
 * reading strings through the two-call pattern a C caller uses. */
#ifndef KVO_TEST_ACCESS_SUPPORT_H
#define KVO_TEST_ACCESS_SUPPORT_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"
#include "kvo_email.h"

#define ACCESS_DATA KVO_TEST_DATA "/access/"

/* Loads tests/data/access/<name>; a fixture that does not load ends the
 * program, since nothing after it could say anything useful. */
static inline MessageHandle* load_fixture(const char* name) {
  char path[512];
  MessageHandle* message = NULL;
  int32_t rc;
  snprintf(path, sizeof path, "%s%s", ACCESS_DATA, name);
  rc = Kvo_EmailLoadMessage(&message, path);
  if (rc != EMAIL_SUCCESS || message == NULL) {
    fprintf(stderr, "cannot load %s: %d\n", path, (int)rc);
    exit(EXIT_FAILURE);
  }
  return message;
}

/* The three-argument string getters: handle, buffer, length word. */
typedef int32_t(KVO_EMAIL_CALL* string_getter)(MessageHandle*, char*, int32_t*);

/* Reads a string as a caller would: ask for the size with a null buffer,
 * then fetch with a buffer of exactly that size. Returns a malloc'ed copy, or
 * NULL when the value is absent (size 1 asked for, empty string handed out).
 * Counts a failure when the two calls disagree with the convention. */
static inline char* fetch_string(string_getter getter, MessageHandle* message) {
  int32_t length = 0;
  int32_t needed;
  char* buffer;
  if (getter(message, NULL, &length) != EMAIL_SUCCESS) {
    check_failures++;
    return NULL;
  }
  needed = length;
  buffer = malloc((size_t)needed);
  if (buffer == NULL) exit(EXIT_FAILURE);
  memset(buffer, '#', (size_t)needed);
  if (getter(message, buffer, &length) != EMAIL_SUCCESS || length != needed - 1 || buffer[length] != '\0') {
    fprintf(stderr, "two-call read: asked %d, got %d\n", (int)needed, (int)length);
    check_failures++;
  }
  if (length == 0) {
    /* Present-but-empty and absent look the same here; callers that care
     * test the absent case on its own. */
    free(buffer);
    return NULL;
  }
  return buffer;
}

/* EXPECT_STREQ on a fetched string, freeing it; NULL expects absent or empty. */
#define EXPECT_FETCHED(getter, message, expected)                                                        \
  do {                                                                                                   \
    char* got_ = fetch_string((getter), (message));                                                      \
    const char* want_ = (expected);                                                                      \
    if (want_ == NULL) {                                                                                 \
      if (got_ != NULL) {                                                                                \
        fprintf(stderr, "%s:%d: %s gave \"%s\", expected nothing\n", __FILE__, __LINE__, #getter, got_); \
        check_failures++;                                                                                \
      }                                                                                                  \
    } else {                                                                                             \
      EXPECT_STREQ(got_, want_);                                                                         \
    }                                                                                                    \
    free(got_);                                                                                          \
  } while (0)

#endif
