#pragma once
// The result code that a failed read, write or connect of a byte stream means
// for the caller.

#include <cstdint>

#include "kvo_email.h"
#include "platform/io_status.h"

namespace kvo {

inline int32_t resultCodeOf(IoStatus status) {
  switch (status) {
    case IoStatus::Ok:
      return EMAIL_SUCCESS;
    case IoStatus::HostNotFound:
      return EMAIL_ERR_HOST_NOT_FOUND;
    case IoStatus::TimedOut:
      return EMAIL_ERR_TIMEOUT;
    case IoStatus::Closed:
      return EMAIL_ERR_CONNECTION_CLOSED;
    case IoStatus::Failed:
      break;
  }
  return EMAIL_ERR_SOCKET;
}

}  // namespace kvo
