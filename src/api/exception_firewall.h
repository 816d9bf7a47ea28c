#pragma once
// No exception may cross into the caller's C code: an allocation failure is
// the library's "no memory" code, anything else unexpected a plain failure.
#include <cstdint>
#include <new>

#include "kvo_email.h"

namespace kvo::api {

template <class Body>
int32_t guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return EMAIL_ERR_NO_MEMORY;
  } catch (...) {
    return EMAIL_ERR_FAILED;
  }
}

}  // namespace kvo::api
