// Exported functions for message files: saving a message, loading one,
// saving an attachment's content.
#include <memory>

#include "api/argument_checks.h"
#include "api/exception_firewall.h"
#include "api/handle_record.h"
#include "compose/composed_message.h"
#include "kvo_email.h"
#include "parse/message_files.h"
#include "parse/parsed_message.h"

using kvo::MimeEntity;
using kvo::ParsedMessage;
using kvo::api::ArgumentChecks;
using kvo::api::guarded;
using kvo::api::objectOf;

int32_t Kvo_EmailSaveMessage(MessageHandle* message, const char* fileName, int32_t flags) {
  return guarded([&] {
    // The file name is tested between the null test and the kind test. An entity handle with a
    // null file name therefore gives EMAIL_ERR_INVALID_PARAMETER; with a valid name it gives
    // EMAIL_ERR_INVALID_HANDLE.
    auto checks = ArgumentChecks().handle(message).required(fileName).kind(
        message, {HANDLE_KIND_COMPOSED, HANDLE_KIND_PARSED});
    if (checks.failed()) return checks.code();
    const bool replace = (flags & SAVE_FLAG_OVERWRITE) != 0;
    switch (message->kind) {
      case HANDLE_KIND_PARSED: {
        ParsedMessage& parsed = objectOf<ParsedMessage>(message);
        return kvo::saveParsedMessage(parsed, fileName, replace) ? EMAIL_SUCCESS : parsed.lastError;
      }
      // Only a composed message can arrive here, since the kind check refused the rest. A kind
      // added to that check needs its own case, or this cast would be wrong for it.
      default: {
        kvo::ComposedMessage& composed = objectOf<kvo::ComposedMessage>(message);
        return composed.saveAsUnsent(fileName, replace) ? EMAIL_SUCCESS : composed.lastError;
      }
    }
  });
}

int32_t Kvo_EmailLoadMessage(MessageHandle** message, const char* fileName) {
  return guarded([&] {
    if (auto checks = ArgumentChecks().required(message).required(fileName); checks.failed())
      return checks.code();
    auto parsed = std::make_unique<ParsedMessage>();
    // The error code is copied into the return value before parsed is destroyed. No handle exists
    // yet at this point, so *message keeps its old value when loading fails.
    if (!kvo::loadMessage(*parsed, fileName)) return parsed->lastError;
    return kvo::api::createHandle(message, HANDLE_KIND_PARSED, std::move(parsed));
  });
}

int32_t Kvo_EmailSaveAttachment(MessageHandle* entity, const char* fileName, int32_t flags) {
  return guarded([&] {
    auto checks = ArgumentChecks().handle(entity).required(fileName).kind(entity, {HANDLE_KIND_ENTITY});
    if (checks.failed()) return checks.code();
    MimeEntity& source = objectOf<MimeEntity>(entity);
    // Without SAVE_FLAG_OVERWRITE the replace argument is false; other bits in flags are ignored.
    // The error comes from the entity itself, not from the message it belongs to.
    return kvo::saveEntityContent(source, fileName, (flags & SAVE_FLAG_OVERWRITE) != 0) ? EMAIL_SUCCESS
                                                                                        : source.lastError;
  });
}
