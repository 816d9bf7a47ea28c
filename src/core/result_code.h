#pragma once
// The one place that names the library's result codes (for the tool and test output).
#include <cstdint>

namespace kvo {

// "EMAIL_ERR_TIMEOUT" for -4, and so on; "UNKNOWN" for a code not in the contract.
const char* resultCodeName(int32_t code);
// A short English text for the code, e.g. "no reply within the time-out".
const char* resultCodeText(int32_t code);

}  // namespace kvo
