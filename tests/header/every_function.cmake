# Writes a C program that takes the address of every function the public
# header declares: it links only when the library (its import library on
# Windows, with the 32-bit decorated names) provides each one.
#   cmake -DHEADER=kvo_email.h -DOUT=every_function.c -P every_function.cmake
file(READ ${HEADER} header)
string(REGEX MATCHALL "KVO_EMAIL_CALL[ \t\r\n]+Kvo_Email[A-Za-z0-9_]+[ \t\r\n]*\\(" found "${header}")
set(entries "")
set(count 0)
foreach(match ${found})
  string(REGEX MATCH "Kvo_Email[A-Za-z0-9_]+" name "${match}")
  string(APPEND entries "    {\"${name}\", (void (*)(void))${name}},\n")
  math(EXPR count "${count} + 1")
endforeach()
file(WRITE ${OUT}.tmp "/* Generated from kvo_email.h by every_function.cmake. */
#include <stdio.h>

#include \"kvo_email.h\"

static const struct {
  const char* name;
  void (*address)(void);
} functions[] = {
${entries}};

int main(void) {
  size_t missing = 0, i;
  for (i = 0; i < sizeof functions / sizeof functions[0]; i++) {
    if (functions[i].address == NULL) {
      printf(\"missing: %s\\n\", functions[i].name);
      missing++;
    }
  }
  printf(\"%u functions linked\\n\", (unsigned)(sizeof functions / sizeof functions[0] - missing));
  return missing == 0 && sizeof functions / sizeof functions[0] == ${count} ? 0 : 1;
}
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
