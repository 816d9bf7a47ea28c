#pragma once
// Creating and destroying a caller's session. Each live session holds one
// start-up of the platform's socket library.
#include <cstdint>
#include <memory>
#include <new>

#include "kvo_email.h"
#include "platform/tcp_connection.h"
#include "transport/mail_session.h"

namespace kvo::api {

// Stores a new, unconnected session for host:port in *handle (which the
// caller has checked, as it has host). The port replaces the protocol's
// default, even when it is 0.
template <class Session>
int32_t createSession(SessionHandle* handle, const char* host, uint16_t port) {
  if (!platform::startSocketLibrary()) return EMAIL_ERR_SOCKET_STARTUP;
  try {
    std::unique_ptr<Session> session(new (std::nothrow) Session());
    if (!session || !session->setHost(host)) {
      platform::stopSocketLibrary();
      return EMAIL_ERR_NO_MEMORY;
    }
    session->setPort(port);
    *handle = session.release()->handle();
    return EMAIL_SUCCESS;
  } catch (const std::bad_alloc&) {
    platform::stopSocketLibrary();
    return EMAIL_ERR_NO_MEMORY;
  }
}

// Destroys the session in *handle (closing its connection without QUIT),
// sets *handle to null and releases the session's start-up.
int32_t destroySession(SessionHandle* handle);

}  // namespace kvo::api
