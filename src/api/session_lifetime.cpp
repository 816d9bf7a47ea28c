/*
 * Deletes the session first, so its connection closes while the socket library still runs.
 */
#include "api/session_lifetime.h"

namespace kvo::api {

int32_t destroySession(SessionHandle* handle) {
  delete &sessionOf(*handle);
  *handle = nullptr;
  platform::stopSocketLibrary();
  return EMAIL_SUCCESS;
}

}  // namespace kvo::api
