#pragma once
// What every reading function of a message or entity handle shares: the kinds
// it takes, the order of its checks and the entity behind the handle.

#include <cstdint>
#include <initializer_list>

#include "api/argument_checks.h"
#include "api/handle_record.h"
#include "kvo_email.h"
#include "parse/mime_entity.h"
#include "parse/parsed_message.h"

namespace kvo::api {

inline constexpr std::initializer_list<int32_t> kParsed = {HANDLE_KIND_PARSED};
inline constexpr std::initializer_list<int32_t> kEntity = {HANDLE_KIND_ENTITY};
inline constexpr std::initializer_list<int32_t> kParsedOrEntity = {HANDLE_KIND_PARSED, HANDLE_KIND_ENTITY};

// The handle, then the output, then the kind.
inline ArgumentChecks readerChecks(MessageHandle* message, const void* output,
                                   std::initializer_list<int32_t> kinds) {
  return ArgumentChecks().handle(message).required(output).kind(message, kinds);
}

// The entity behind a kind-2 or kind-3 handle: a message's own headers and body.
inline MimeEntity& entityOf(MessageHandle* message) {
  if (message->kind == HANDLE_KIND_PARSED) return objectOf<ParsedMessage>(message);
  return objectOf<MimeEntity>(message);
}

}  // namespace kvo::api
