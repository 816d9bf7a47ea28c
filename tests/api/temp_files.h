/* A private directory for the C interface tests that write files, and
 * whole-file reads and writes. mkdtemp needs _POSIX_C_SOURCE 200809L defined
 * before the first system header of the program. */
#ifndef KVO_TEST_TEMP_FILES_H
#define KVO_TEST_TEMP_FILES_H

#ifndef _POSIX_C_SOURCE
#define _POSIX_C_SOURCE 200809L
#endif
#include <stdio.h>
#include <stdlib.h>

#include "test_portability.h"

static char temp_directory[512];

/* Makes $TMPDIR/<stem>-XXXXXX (/tmp without TMPDIR); 0 on success. */
static inline int make_temp_directory(const char* stem) {
  const char* tmp = getenv("TMPDIR");
  snprintf(temp_directory, sizeof temp_directory, "%s/%s-XXXXXX",
           (tmp != NULL && *tmp != '\0') ? tmp : "/tmp", stem);
  if (kvo_make_temp_directory(temp_directory) == NULL) {
    perror("temporary directory");
    return -1;
  }
  return 0;
}

/* A path in the test's own directory. */
typedef struct {
  char text[1024];
} path_buffer;

static inline path_buffer temp_path(const char* name) {
  path_buffer path;
  snprintf(path.text, sizeof path.text, "%s/%s", temp_directory, name);
  return path;
}

/* The whole file, malloc'ed and NUL-terminated, or NULL when it cannot be
 * opened; *size (when size is not NULL) gets its length. */
static inline char* read_file(const char* path, long* size) {
  FILE* file = fopen(path, "rb");
  long length;
  char* data;
  if (file == NULL) return NULL;
  fseek(file, 0, SEEK_END);
  length = ftell(file);
  fseek(file, 0, SEEK_SET);
  data = malloc((size_t)length + 1);
  if (data == NULL || fread(data, 1, (size_t)length, file) != (size_t)length) exit(EXIT_FAILURE);
  data[length] = '\0';
  fclose(file);
  if (size != NULL) *size = length;
  return data;
}

/* Creates or replaces the file with the text. */
static inline void write_file(const char* path, const char* text) {
  FILE* file = fopen(path, "wb");
  if (file == NULL) exit(EXIT_FAILURE);
  fputs(text, file);
  fclose(file);
}

#endif
