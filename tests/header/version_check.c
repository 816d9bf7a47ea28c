/* Compiles only when the header's version macros are the expected ones. */
#include "kvo_email.h"

#if KVO_EMAIL_VERSION_MAJOR != EXPECTED_MAJOR || KVO_EMAIL_VERSION_MINOR != EXPECTED_MINOR || \
    KVO_EMAIL_VERSION_PATCH != EXPECTED_PATCH
#error "KVO_EMAIL_VERSION_* differ from the project version in CMakeLists.txt"
#endif

typedef int version_check_unit_is_not_empty;
