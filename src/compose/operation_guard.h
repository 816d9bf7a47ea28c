#pragma once
// Operations of the composed message report running out of memory through
// lastError like any other failure, since the compose dialog calls them
// directly, without the exported functions' firewall.
#include <new>

#include "core/last_error.h"
#include "kvo_email.h"

namespace kvo {

template <class Object, class Body>
bool guardedOperation(Object& object, Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return fail(object, EMAIL_ERR_NO_MEMORY);
  }
}

}  // namespace kvo
