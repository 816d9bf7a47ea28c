#pragma once
// What an operation gives the caller: success, or the code the object stored
// when the operation failed. The object always comes first.
#include <cstdint>

#include "kvo_email.h"
#include "transport/mail_session.h"

namespace kvo::api {

template <class Object>
int32_t outcome(const Object& object, bool succeeded) {
  return succeeded ? EMAIL_SUCCESS : object.lastError;
}

inline int32_t outcome(SessionHandle session, bool succeeded) {
  return outcome(sessionOf(session), succeeded);
}

}  // namespace kvo::api
