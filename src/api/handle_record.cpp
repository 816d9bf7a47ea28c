/*
 * Destroys a handle record together with the object it owns: the record's kind selects the type to
 * delete through, and the object goes first because the record holds the pointer to it.
 */
#include "api/handle_record.h"

#include "compose/composed_message.h"
#include "parse/mime_entity.h"
#include "parse/parsed_message.h"

namespace kvo::api {

namespace {

void releaseObject(MessageHandle& message) {
  if (message.object == nullptr) return;
  switch (message.kind) {
    // Each kind's object type adds its release here.
    case HANDLE_KIND_COMPOSED:
      // The cast restores the real type, so that the matching destructor runs.
      delete static_cast<ComposedMessage*>(message.object);
      break;
    case HANDLE_KIND_PARSED:
      delete static_cast<ParsedMessage*>(message.object);
      break;
    case HANDLE_KIND_ENTITY:
      delete static_cast<MimeEntity*>(message.object);
      break;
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
