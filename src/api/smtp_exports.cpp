// The SMTP session family, and the two entry points it shares with POP3.
#include "api/argument_checks.h"
#include "api/exception_firewall.h"
#include "api/handle_record.h"
#include "api/outcome.h"
#include "api/session_lifetime.h"
#include "api/shared_entry.h"
#include "api/string_output.h"
#include "compose/composed_message.h"
#include "kvo_email.h"
#include "transport/smtp_session.h"

using kvo::api::ArgumentChecks;
using kvo::api::guarded;
using kvo::api::outcome;

namespace {

constexpr auto kSmtp = kvo::SessionProtocol::Smtp;

// The cast is unchecked, so a caller must first have passed the session test with kSmtp; on a POP3
// session the result would be undefined.
kvo::SmtpSession& smtpOf(SessionHandle session) {
  return static_cast<kvo::SmtpSession&>(kvo::sessionOf(session));
}

}  // namespace

int32_t Kvo_EmailCreateSmtpSession(SessionHandle* session, const char* host, uint16_t port) {
  return guarded([&] {
    // createSession uses both pointers without testing them, so they are checked here. *session is
    // written only on success and keeps its old value when creation fails.
    if (auto checks = ArgumentChecks().required(session).required(host); checks.failed())
      return checks.code();
    return kvo::api::createSession<kvo::SmtpSession>(session, host, port);
  });
}

int32_t Kvo_EmailDestroySmtpSession(SessionHandle* session) {
  return guarded([&] {
    // Takes the address of the handle because destroySession sets the handle to null. That
    // function dereferences *session untested, so this check has to come first.
    if (auto checks = ArgumentChecks().sessionAt(session, kSmtp); checks.failed()) return checks.code();
    return kvo::api::destroySession(session);
  });
}

// Also runs as Kvo_EmailPop3SetTimeout through the alias below, hence the plain handle test:
// asking for kSmtp here would turn POP3 callers away.
int32_t Kvo_EmailSmtpSetTimeout(SessionHandle session, int32_t seconds) {
  return guarded([&] {
    if (auto checks = ArgumentChecks().handle(session); checks.failed()) return checks.code();
    kvo::sessionOf(session).setTimeout(seconds);
    return EMAIL_SUCCESS;
  });
}

// The string must match the exported name of the function above, so renaming that one means
// changing it here too. Where the macro is empty, this is a mere declaration. Any change to the
// target's behaviour reaches POP3 callers as well.
extern "C" int32_t Kvo_EmailPop3SetTimeout(SessionHandle session, int32_t seconds)
    KVO_SAME_ENTRY_AS("Kvo_EmailSmtpSetTimeout");

int32_t Kvo_EmailSmtpConnect(SessionHandle session) {
  return guarded([&] {
    if (auto checks = ArgumentChecks().session(session, kSmtp); checks.failed()) return checks.code();
    return outcome(session, smtpOf(session).connectAndHello());
  });
}

// Either protocol's own disconnect: QUIT, then close.
int32_t Kvo_EmailSmtpDisconnect(SessionHandle session) {
  return guarded([&] {
    // Tests the handle without the protocol, because POP3 callers arrive here through the alias.
    // The handle stays usable afterwards: freeing the session and its socket start-up is left to
    // the destroy function.
    if (auto checks = ArgumentChecks().handle(session); checks.failed()) return checks.code();
    return outcome(session, kvo::sessionOf(session).disconnect());
  });
}

// Bound by name to the function above, under the same conditions as the timeout alias.
extern "C" int32_t Kvo_EmailPop3Disconnect(SessionHandle session)
    KVO_SAME_ENTRY_AS("Kvo_EmailSmtpDisconnect");

// Null names and passwords are not refused here; setCredentials receives them as given.
int32_t Kvo_EmailSmtpSetAuthInfo(SessionHandle session, const char* userName, const char* password) {
  return guarded([&] {
    if (auto checks = ArgumentChecks().session(session, kSmtp); checks.failed()) return checks.code();
    return outcome(session, smtpOf(session).setCredentials(userName, password));
  });
}

// The second parameter is ignored, whatever its value.
int32_t Kvo_EmailSmtpLogin(SessionHandle session, int32_t /*unused*/) {
  return guarded([&] {
    if (auto checks = ArgumentChecks().session(session, kSmtp); checks.failed()) return checks.code();
    return outcome(session, smtpOf(session).login());
  });
}

int32_t Kvo_EmailSmtpSendCommand(SessionHandle session, const char* command) {
  return guarded([&] {
    // Null is refused, but an empty command passes this check and goes on to sendCommand.
    if (auto checks = ArgumentChecks().session(session, kSmtp).required(command); checks.failed())
      return checks.code();
    return outcome(session, smtpOf(session).sendCommand(command));
  });
}

// Reads only what both protocols share, so a POP3 session's last reply can be
// read too.
int32_t Kvo_EmailSmtpGetLastServerResponse(SessionHandle session, char* buffer, int32_t* length) {
  return guarded([&] {
    // *length must be positive even when buffer is null. With a *length of 1 the reply is cut to
    // nothing: the buffer gets just the NUL and *length becomes 0.
    auto checks =
        ArgumentChecks().handle(session).that(length != nullptr && *length > 0, EMAIL_ERR_INVALID_PARAMETER);
    if (checks.failed()) return checks.code();
    // A reply longer than the buffer is cut to fit instead of refused.
    kvo::api::writeTruncatedStringOutput(kvo::viewOf(kvo::sessionOf(session).lastResponse()), buffer, length);
    return EMAIL_SUCCESS;
  });
}

// Accepts composed messages only; a finished text goes through Kvo_EmailSmtpSendText instead. The
// kind test must come before objectOf, which is asked for a ComposedMessage. The third parameter
// has no effect.
int32_t Kvo_EmailSmtpSendMessage(SessionHandle session, MessageHandle* message, int32_t /*unused*/,
                                 SendProgressCallback callback, int32_t value) {
  return guarded([&] {
    auto checks = ArgumentChecks().session(session, kSmtp).kind(message, {HANDLE_KIND_COMPOSED});
    if (checks.failed()) return checks.code();
    auto& composed = kvo::api::objectOf<kvo::ComposedMessage>(message);
    return outcome(session, smtpOf(session).sendMessage(composed, callback, value));
  });
}
