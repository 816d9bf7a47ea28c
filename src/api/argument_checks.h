#pragma once
// The argument tests every exported function runs before it acts. Each family
// lists its tests in its own fixed order; the first failure wins and the later
// tests are skipped, so a test never looks behind a pointer an earlier one
// found null.
#include <cstdint>
#include <initializer_list>

#include "kvo_email.h"
#include "transport/mail_session.h"

namespace kvo::api {

class ArgumentChecks {
 public:
  // A required pointer (an output variable, a length word, an input record).
  ArgumentChecks& required(const void* pointer) {
    return check(pointer != nullptr, EMAIL_ERR_INVALID_PARAMETER);
  }
  // A session or message handle that must not be null.
  ArgumentChecks& handle(const void* handle) { return check(handle != nullptr, EMAIL_ERR_INVALID_HANDLE); }
  // Where the caller keeps a handle that the function releases: first the
  // address, as a required pointer, then the handle stored there.
  template <class Handle>
  ArgumentChecks& handleAt(Handle* const* address) {
    required(address);
    if (!failed()) handle(*address);
    return *this;
  }
  // A session handle that must be non-null and speak the given protocol.
  ArgumentChecks& session(SessionHandle session, SessionProtocol protocol) {
    handle(session);
    if (!failed()) check(sessionOf(session).protocol() == protocol, EMAIL_ERR_INVALID_HANDLE);
    return *this;
  }
  // Where the caller keeps a session that the function destroys: the
  // address, then the session stored there, of the given protocol.
  ArgumentChecks& sessionAt(SessionHandle* address, SessionProtocol protocol) {
    required(address);
    if (!failed()) session(*address, protocol);
    return *this;
  }
  // A message handle that must be non-null and of one of the kinds given.
  ArgumentChecks& kind(const MessageHandle* message, std::initializer_list<int32_t> kinds) {
    if (!failed()) {
      bool accepted = false;
      if (message != nullptr) {
        for (int32_t k : kinds) accepted = accepted || message->kind == k;
      }
      check(accepted, EMAIL_ERR_INVALID_HANDLE);
    }
    return *this;
  }
  // Any other precondition with its own code.
  ArgumentChecks& that(bool condition, int32_t code) { return check(condition, code); }

  bool failed() const { return code_ != EMAIL_SUCCESS; }
  int32_t code() const { return code_; }

 private:
  ArgumentChecks& check(bool ok, int32_t code) {
    if (!failed() && !ok) code_ = code;
    return *this;
  }
  int32_t code_ = EMAIL_SUCCESS;
};

}  // namespace kvo::api
