// Names of the result codes, for callers' messages and logs.
#include "core/result_code.h"
#include "kvo_email.h"

const char* Kvo_EmailResultCodeName(int32_t code) { return kvo::resultCodeName(code); }
