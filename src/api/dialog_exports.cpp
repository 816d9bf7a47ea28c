// The two modal dialogs. Their arguments are checked as for any export; the
// dialogs themselves need the window module, and without it no dialog can be
// created.
#include "api/argument_checks.h"
#include "api/exception_firewall.h"
#include "api/handle_record.h"
#include "dialogs/compose_dialog.h"
#include "dialogs/view_dialog.h"
#include "kvo_email.h"
#include "parse/parsed_message.h"
#include "transport/mail_session.h"
#include "transport/smtp_session.h"

using kvo::api::ArgumentChecks;
using kvo::api::guarded;
using kvo::api::objectOf;

int32_t Kvo_EmailSmtpShowSendDialog(SessionHandle session, MessageHandle* message, void* parentWindow,
                                    const char* title, uint32_t flags, SendProgressCallback callback,
                                    int32_t value) {
  return guarded([&] {
    // The session is tested before the message, so its error comes first. The protocol test is
    // what makes the cast to SmtpSession below valid: a POP3 session stops here with
    // EMAIL_ERR_INVALID_HANDLE.
    auto checks =
        ArgumentChecks().session(session, kvo::SessionProtocol::Smtp).kind(message, {HANDLE_KIND_COMPOSED});
    if (checks.failed()) return checks.code();
    // The dialog gets both the composed object and its handle record, because objectOf yields the
    // object alone. Its return value goes to the caller directly, without passing through outcome.
    return kvo::dialogs::runSendDialog(static_cast<kvo::SmtpSession&>(kvo::sessionOf(session)),
                                       objectOf<kvo::ComposedMessage>(message), message, parentWindow, title,
                                       flags, callback, value);
  });
}

int32_t Kvo_EmailShowViewDialog(MessageHandle* message, void* parentWindow, const char* title,
                                uint32_t flags) {
  return guarded([&] {
    auto checks = ArgumentChecks().kind(message, {HANDLE_KIND_PARSED, HANDLE_KIND_ENTITY});
    if (checks.failed()) return checks.code();
    // The check has left two kinds, so whatever is not parsed must be an entity. A third kind
    // added to the list above needs its own branch here, or it would be cast to MimeEntity.
    if (message->kind == HANDLE_KIND_PARSED)
      return kvo::dialogs::runViewDialog(objectOf<kvo::ParsedMessage>(message), parentWindow, title, flags);
    return kvo::dialogs::runEntityViewDialog(objectOf<kvo::MimeEntity>(message), parentWindow, title, flags);
  });
}
