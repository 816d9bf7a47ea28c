/* The few POSIX calls the tests use that Windows spells differently or lacks:
 * a private temporary directory and setting the environment. C and C++. */
#ifndef KVO_TEST_PORTABILITY_H
#define KVO_TEST_PORTABILITY_H

#include <stdlib.h>

#ifdef _WIN32
#include <direct.h>
#include <errno.h>
#include <process.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

/* mkdtemp: the trailing XXXXXX of pattern becomes a name that no one else
 * holds; NULL when none could be made. */
static inline char* kvo_make_temp_directory(char* pattern) {
  size_t length = strlen(pattern);
  unsigned attempt;
  if (length < 6 || strcmp(pattern + length - 6, "XXXXXX") != 0) return NULL;
  for (attempt = 0; attempt < 1000; attempt++) {
    unsigned value =
        ((unsigned)_getpid() * 7919u + (unsigned)clock() * 31u + attempt * 104729u) % 2176782336u;
    char digits[7];
    int i;
    for (i = 5; i >= 0; i--) {
      digits[i] = "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36];
      value /= 36;
    }
    memcpy(pattern + length - 6, digits, 6);
    if (_mkdir(pattern) == 0) return pattern;
    if (errno != EEXIST) return NULL;
  }
  return NULL;
}

static inline int kvo_set_environment(const char* name, const char* value) { return _putenv_s(name, value); }
/* An empty value removes the variable. */
static inline int kvo_unset_environment(const char* name) { return _putenv_s(name, ""); }
#define kvo_tzset _tzset
#else
#include <time.h>
static inline char* kvo_make_temp_directory(char* pattern) { return mkdtemp(pattern); }
static inline int kvo_set_environment(const char* name, const char* value) { return setenv(name, value, 1); }
static inline int kvo_unset_environment(const char* name) { return unsetenv(name); }
#define kvo_tzset tzset
#endif

#endif
