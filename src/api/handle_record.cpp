#include "api/handle_record.h"

namespace kvo::api {

namespace {

void releaseObject(MessageHandle& message) {
  if (message.object == nullptr) return;
  switch (message.kind) {
    // Each kind's object type adds its release here.
    default:
      break;
  }
  message.object = nullptr;
}

}  // namespace

void releaseHandle(MessageHandle* message) {
  releaseObject(*message);
  delete message;
}

}  // namespace kvo::api
