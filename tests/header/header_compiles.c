/* The public header alone, compiled as strict C11. */
#include "kvo_email.h"

static int32_t (*const entry)(MessageHandle**) = Kvo_EmailFreeMessage;

int header_compiles_c(void) { return entry != 0 && sizeof(Pop3IdEntry) == 75 && sizeof(Pop3SizeEntry) == 8; }
