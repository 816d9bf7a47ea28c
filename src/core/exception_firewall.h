#pragma once
// The one place that turns an exception into a result code: running out of
// memory is "no memory" (-1), anything else unexpected a plain failure (-5).
// No exception may cross into the caller's C code, and the operations that
// the dialogs call directly, without an exported function around them,
// report through lastError like any other failure.
#include <cstdint>
#include <new>

#include "core/last_error.h"
#include "kvo_email.h"

namespace kvo {

// The code of the exception being handled; call only inside a catch block.
inline int32_t codeOfCaughtException() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return EMAIL_ERR_NO_MEMORY;
  } catch (...) {
    return EMAIL_ERR_FAILED;
  }
}

// Runs body, which gives a result code; an exception gives its code instead.
template <class Body>
int32_t guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return codeOfCaughtException();
  }
}

// Runs an operation of object, which gives success; an exception leaves its
// code in object's lastError and gives failure.
template <class Object, class Body>
bool guardedOperation(Object& object, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return fail(object, codeOfCaughtException());
  }
}

}  // namespace kvo
