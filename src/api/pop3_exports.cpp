// The POP3 session family. Its time-out and disconnect entry points are the
// SMTP family's (smtp_exports.cpp).
#include "api/argument_checks.h"
#include "api/exception_firewall.h"
#include "api/handle_record.h"
#include "api/outcome.h"
#include "api/pop3_lists.h"
#include "api/session_lifetime.h"
#include "api/shared_entry.h"
#include "kvo_email.h"
#include "parse/parsed_message.h"
#include "transport/pop3_session.h"

using kvo::api::ArgumentChecks;
using kvo::api::guarded;
using kvo::api::outcome;

namespace {

constexpr auto kPop3 = kvo::SessionProtocol::Pop3;

// The downcast is unchecked. Run ArgumentChecks::session with kPop3 first, as the exports below
// do; an SMTP session must not get this far.
kvo::Pop3Session& pop3Of(SessionHandle session) {
  return static_cast<kvo::Pop3Session&>(kvo::sessionOf(session));
}

}  // namespace

int32_t Kvo_EmailCreatePop3Session(SessionHandle* session, const char* host, uint16_t port) {
  return guarded([&] {
    // The port is not tested, so a port of 0 is passed on to createSession.
    if (auto checks = ArgumentChecks().required(session).required(host); checks.failed())
      return checks.code();
    return kvo::api::createSession<kvo::Pop3Session>(session, host, port);
  });
}

int32_t Kvo_EmailDestroyPop3Session(SessionHandle* session) {
  return guarded([&] {
    // A null address gives EMAIL_ERR_INVALID_PARAMETER; a null session stored there, or one of the
    // other protocol, gives EMAIL_ERR_INVALID_HANDLE.
    if (auto checks = ArgumentChecks().sessionAt(session, kPop3); checks.failed()) return checks.code();
    return kvo::api::destroySession(session);
  });
}

int32_t Kvo_EmailPop3Connect(SessionHandle session) {
  return guarded([&] {
    if (auto checks = ArgumentChecks().session(session, kPop3); checks.failed()) return checks.code();
    // This picks the outcome overload for session handles, which looks up the session's lastError
    // after connect has returned.
    return outcome(session, pop3Of(session).connect());
  });
}

int32_t Kvo_EmailPop3Login(SessionHandle session, const char* userName, const char* password,
                           int32_t /*unused*/) {
  return guarded([&] {
    if (auto checks = ArgumentChecks().session(session, kPop3); checks.failed()) return checks.code();
    // User name and password are not tested here; a null in either reaches login.
    return outcome(session, pop3Of(session).login(userName, password));
  });
}

int32_t Kvo_EmailPop3SendNoop(SessionHandle session) {
  return guarded([&] {
    if (auto checks = ArgumentChecks().session(session, kPop3); checks.failed()) return checks.code();
    return outcome(session, pop3Of(session).noop());
  });
}

int32_t Kvo_EmailPop3GetDropListing(SessionHandle session, uint32_t* count, uint32_t* size) {
  return guarded([&] {
    // One of the two outputs may be null, but not both. With count null and size given the call
    // goes ahead, and status receives the null pointer as it is.
    auto checks = ArgumentChecks()
                      .session(session, kPop3)
                      .that(count != nullptr || size != nullptr, EMAIL_ERR_INVALID_PARAMETER);
    if (checks.failed()) return checks.code();
    return outcome(session, pop3Of(session).status(count, size));
  });
}

int32_t Kvo_EmailPop3GetMessageSize(SessionHandle session, int32_t number, uint32_t* size) {
  return guarded([&] {
    // size must be tested before the call below, which dereferences it to pass a reference.
    if (auto checks = ArgumentChecks().session(session, kPop3).required(size); checks.failed())
      return checks.code();
    return outcome(session, pop3Of(session).messageSize(number, *size));
  });
}

int32_t Kvo_EmailPop3GetMessageSizeList(SessionHandle session, Pop3SizeEntry** list, int32_t* count) {
  return guarded([&] {
    // Unlike the drop listing, both outputs are required here: the list is of no use to the caller
    // without its length.
    auto checks = ArgumentChecks().session(session, kPop3).required(list).required(count);
    if (checks.failed()) return checks.code();
    return outcome(session, kvo::api::getSizeList(pop3Of(session), list, count));
  });
}

// Releases a size list or an id list: both are plain blocks.
int32_t Kvo_EmailPop3FreeMessageSizeList(Pop3SizeEntry** list) {
  return guarded([&] {
    if (auto checks = ArgumentChecks().required(list); checks.failed()) return checks.code();
    // The cast to void** lets one freeList serve both element types. No session is asked for; the
    // address of the caller's list variable is all that is passed.
    kvo::api::freeList(reinterpret_cast<void**>(list));
    return EMAIL_SUCCESS;
  });
}

// This name has no body of its own and shares the entry of the size list function. That works
// because the body treats the list as a plain void pointer, so code that depends on Pop3SizeEntry
// must not be added there.
extern "C" int32_t Kvo_EmailPop3FreeMessageIDList(Pop3IdEntry** list)
    KVO_SAME_ENTRY_AS("Kvo_EmailPop3FreeMessageSizeList");

int32_t Kvo_EmailPop3GetMessageID(SessionHandle session, Pop3IdEntry* entry) {
  return guarded([&] {
    if (auto checks = ArgumentChecks().session(session, kPop3).required(entry); checks.failed())
      return checks.code();
    // The entry is passed by reference, so getMessageId works directly on the caller's record.
    return outcome(session, kvo::api::getMessageId(pop3Of(session), *entry));
  });
}

int32_t Kvo_EmailPop3GetMessageIDList(SessionHandle session, Pop3IdEntry** list, int32_t* count) {
  return guarded([&] {
    auto checks = ArgumentChecks().session(session, kPop3).required(list).required(count);
    if (checks.failed()) return checks.code();
    return outcome(session, kvo::api::getIdList(pop3Of(session), list, count));
  });
}

int32_t Kvo_EmailPop3GetMessage(SessionHandle session, MessageHandle** message, int32_t number, int32_t flags,
                                ReceiveProgressCallback callback, int32_t value) {
  return guarded([&] {
    if (auto checks = ArgumentChecks().session(session, kPop3).required(message); checks.failed())
      return checks.code();
    // Starts empty and is filled by getMessage. If it were still empty after a successful call,
    // createHandle would answer EMAIL_ERR_NO_MEMORY and not build a handle around null.
    std::unique_ptr<kvo::ParsedMessage> parsed;
    // On failure the code comes from the session, not from a message, and *message is left as it
    // was.
    if (!pop3Of(session).getMessage(number, flags, callback, value, parsed))
      return kvo::sessionOf(session).lastError;
    // Ownership moves from parsed into the new record. The handle has the same kind as one from
    // Kvo_EmailLoadMessage, so it can be saved, viewed or enclosed in a composed message, and it
    // is freed with Kvo_EmailFreeMessage.
    return kvo::api::createHandle(message, HANDLE_KIND_PARSED, std::move(parsed));
  });
}

int32_t Kvo_EmailPop3MarkForDelete(SessionHandle session, int32_t number) {
  return guarded([&] {
    if (auto checks = ArgumentChecks().session(session, kPop3); checks.failed()) return checks.code();
    // The message number is passed on untested; when markForDelete returns false, the caller gets
    // the session's lastError.
    return outcome(session, pop3Of(session).markForDelete(number));
  });
}

int32_t Kvo_EmailPop3UnMarkAll(SessionHandle session) {
  return guarded([&] {
    if (auto checks = ArgumentChecks().session(session, kPop3); checks.failed()) return checks.code();
    return outcome(session, pop3Of(session).unmarkAll());
  });
}
