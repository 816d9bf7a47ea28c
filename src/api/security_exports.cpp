// TLS and login mechanisms of either session kind, and the POP3 twin of the
// SMTP reply getter.
#include "api/argument_checks.h"
#include "api/exception_firewall.h"
#include "api/string_output.h"
#include "kvo_email.h"
#include "transport/mail_session.h"

using kvo::api::ArgumentChecks;
using kvo::api::guarded;

namespace {

// The tests of a string getter: the session, then a usable length word.
ArgumentChecks stringGetterChecks(SessionHandle session, const int32_t* length) {
  // The null test must come first, as the second half reads *length. A length of 0 is refused even
  // for a size query, so callers ask for the size with a null buffer and a positive *length.
  return ArgumentChecks().handle(session).that(length != nullptr && *length > 0, EMAIL_ERR_INVALID_PARAMETER);
}

}  // namespace

// The range test must come before the cast, which would otherwise turn any number into a Security
// value. A mode added outside these two bounds needs the test widened.
int32_t Kvo_EmailSetSecurity(SessionHandle session, int32_t mode) {
  return guarded([&] {
    auto checks = ArgumentChecks().handle(session).that(mode >= SECURITY_NONE && mode <= SECURITY_IMPLICIT,
                                                        EMAIL_ERR_INVALID_PARAMETER);
    if (checks.failed()) return checks.code();
    kvo::sessionOf(session).setSecurity(static_cast<kvo::Security>(mode));
    return EMAIL_SUCCESS;
  });
}

int32_t Kvo_EmailSetTlsOptions(SessionHandle session, const char* caFile, const char* caDirectory,
                               uint32_t flags) {
  // Unknown bits are refused instead of ignored: the mask removes TLS_FLAG_INSECURE, and anything
  // left over makes the call fail before the session is changed.
  return guarded([&] {
    auto checks = ArgumentChecks().handle(session).that((flags & ~uint32_t{TLS_FLAG_INSECURE}) == 0,
                                                        EMAIL_ERR_INVALID_PARAMETER);
    if (checks.failed()) return checks.code();
    // Built afresh on each call, so a null path hands over the default of TlsSettings and not a
    // path from an earlier call. Callers must pass all the options they want together.
    kvo::TlsSettings settings;
    if (caFile != nullptr) settings.caFile = caFile;
    if (caDirectory != nullptr) settings.caDirectory = caDirectory;
    settings.insecure = (flags & TLS_FLAG_INSECURE) != 0;
    kvo::sessionOf(session).setTlsSettings(std::move(settings));
    return EMAIL_SUCCESS;
  });
}

int32_t Kvo_EmailGetTlsInfo(SessionHandle session, char* buffer, int32_t* length) {
  return guarded([&] {
    if (auto checks = stringGetterChecks(session, length); checks.failed()) return checks.code();
    // A text that does not fit is not cut; *length then gives the size needed, NUL included.
    kvo::api::writeStringOutput(kvo::sessionOf(session).tlsInfo(), buffer, length);
    return EMAIL_SUCCESS;
  });
}

int32_t Kvo_EmailSetAuthMechanism(SessionHandle session, int32_t mechanism) {
  return guarded([&] {
    if (auto checks = ArgumentChecks().handle(session); checks.failed()) return checks.code();
    kvo::MailSession& mail = kvo::sessionOf(session);
    const auto chosen = kvo::authMechanismOf(mechanism);
    const bool smtp = mail.protocol() == kvo::SessionProtocol::Smtp;
    // chosen is empty for a number that names no mechanism and must be tested before it is
    // dereferenced. UserPass is refused for an SMTP session but accepted for the other protocol.
    if (!chosen || (smtp && *chosen == kvo::AuthMechanism::UserPass)) return EMAIL_ERR_INVALID_PARAMETER;
    mail.setAuthMechanism(chosen);
    return EMAIL_SUCCESS;
  });
}

int32_t Kvo_EmailPop3GetLastServerResponse(SessionHandle session, char* buffer, int32_t* length) {
  return guarded([&] {
    auto checks = ArgumentChecks()
                      .session(session, kvo::SessionProtocol::Pop3)
                      .that(length != nullptr && *length > 0, EMAIL_ERR_INVALID_PARAMETER);
    if (checks.failed()) return checks.code();
    // A 40-character reply and a *length of 10 give 9 characters, a NUL and *length 9. A null
    // buffer gets the full size, 41, so callers who need the whole reply should ask for that
    // first.
    kvo::api::writeTruncatedStringOutput(kvo::viewOf(kvo::sessionOf(session).lastResponse()), buffer, length);
    return EMAIL_SUCCESS;
  });
}

// Unlike the reply getter above, this one refuses a buffer that is too small and reports the size
// needed.
int32_t Kvo_EmailGetSessionErrorText(SessionHandle session, char* buffer, int32_t* length) {
  return guarded([&] {
    if (auto checks = stringGetterChecks(session, length); checks.failed()) return checks.code();
    kvo::api::writeStringOutput(kvo::sessionOf(session).failureText(), buffer, length);
    return EMAIL_SUCCESS;
  });
}
