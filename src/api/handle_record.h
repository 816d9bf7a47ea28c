#pragma once
// Message handle records: creation, typed access to the object behind them, release.
#include <cstdint>
#include <memory>

#include "kvo_email.h"

namespace kvo::api {

// Builds a new handle record of the given kind owning object and stores it in
// *out (which the caller has checked for null). On failure *out is unchanged.
template <class Object>
int32_t createHandle(MessageHandle** out, int32_t kind, std::unique_ptr<Object> object) {
  if (!object) return EMAIL_ERR_NO_MEMORY;
  auto* record = new (std::nothrow) MessageHandle{};
  if (record == nullptr) return EMAIL_ERR_NO_MEMORY;
  record->helpCallback = nullptr;
  record->kind = kind;
  record->object = object.release();
  *out = record;
  return EMAIL_SUCCESS;
}

// The object behind a handle whose kind the caller has already checked.
template <class Object>
Object& objectOf(MessageHandle* message) {
  return *static_cast<Object*>(message->object);
}

// Destroys the object by its kind (kinds without an object type destroy
// nothing) and the record itself.
void releaseHandle(MessageHandle* message);

}  // namespace kvo::api
