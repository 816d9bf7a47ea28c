// The public header alone, compiled as C++20: it must need no C-only constructs.
#include "kvo_email.h"

static_assert(sizeof(Pop3IdEntry) == 75, "Pop3IdEntry is packed");
static_assert(sizeof(Pop3SizeEntry) == 8, "Pop3SizeEntry has two words");
static_assert(sizeof(AddressPair) == 2 * sizeof(char*), "address first, name second");

int32_t (*header_compiles_cxx())(MessageHandle**) { return &Kvo_EmailFreeMessage; }
