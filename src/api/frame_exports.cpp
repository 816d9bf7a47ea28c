// Exported functions that work on any message handle record.
#include "api/argument_checks.h"
#include "api/exception_firewall.h"
#include "api/handle_record.h"
#include "kvo_email.h"

using kvo::api::ArgumentChecks;
using kvo::api::guarded;

int32_t Kvo_EmailFreeMessage(MessageHandle** message) {
  return guarded([&] {
    if (auto checks = ArgumentChecks().handleAt(message); checks.failed()) return checks.code();
    // handleAt has already shown both the address and the handle to be non-null. Clearing the
    // caller's variable afterwards makes a second call with it fail with EMAIL_ERR_INVALID_HANDLE.
    kvo::api::releaseHandle(*message);
    *message = nullptr;
    return EMAIL_SUCCESS;
  });
}

int32_t Kvo_EmailSetDlgHelpCallback(MessageHandle* message, int32_t helpData1, HelpCallback callback,
                                    int32_t helpData2) {
  return guarded([&] {
    if (auto checks = ArgumentChecks().handle(message); checks.failed()) return checks.code();
    // These values live in the handle record, not in the object behind it, so a handle of any kind
    // accepts them.
    message->helpData1 = helpData1;
    message->helpCallback = callback;
    message->helpData2 = helpData2;
    return EMAIL_SUCCESS;
  });
}
