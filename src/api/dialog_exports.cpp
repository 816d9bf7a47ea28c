// The two modal dialogs. Their arguments are checked as for any export;
// until a window module is present, no dialog can be created.
#include "api/argument_checks.h"
#include "api/exception_firewall.h"
#include "kvo_email.h"
#include "transport/mail_session.h"

using kvo::api::ArgumentChecks;
using kvo::api::guarded;

int32_t Kvo_EmailSmtpShowSendDialog(SessionHandle session, MessageHandle* message, void* /*parentWindow*/,
                                    const char* /*title*/, uint32_t /*flags*/, SendProgressCallback /*callback*/,
                                    int32_t /*value*/) {
  return guarded([&] {
    auto checks = ArgumentChecks().session(session, kvo::SessionProtocol::Smtp).kind(message, {HANDLE_KIND_COMPOSED});
    if (checks.failed()) return checks.code();
    return EMAIL_ERR_DIALOG_CREATE;
  });
}

int32_t Kvo_EmailShowViewDialog(MessageHandle* message, void* /*parentWindow*/, const char* /*title*/,
                                uint32_t /*flags*/) {
  return guarded([&] {
    auto checks = ArgumentChecks().kind(message, {HANDLE_KIND_PARSED, HANDLE_KIND_ENTITY});
    if (checks.failed()) return checks.code();
    return EMAIL_ERR_DIALOG_CREATE;
  });
}
