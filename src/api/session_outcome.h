#pragma once
// What a session operation gives the caller: success, or the code the session
// stored when the operation failed.
#include <cstdint>

#include "kvo_email.h"
#include "transport/mail_session.h"

namespace kvo::api {

inline int32_t outcome(bool succeeded, SessionHandle session) {
  return succeeded ? EMAIL_SUCCESS : sessionOf(session).lastError;
}

}  // namespace kvo::api
