// Exported functions for real mail: header texts, parameters and bodies in
// UTF-8, parsing from memory, the bytes a message was made from, and the
// text of a result code.
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/argument_checks.h"
#include "api/exception_firewall.h"
#include "api/handle_record.h"
#include "api/reader_checks.h"
#include "api/string_output.h"
#include "compose/composed_message.h"
#include "core/encoded_words.h"
#include "core/result_code.h"
#include "kvo_email.h"
#include "parse/message_files.h"
#include "parse/message_text.h"
#include "parse/parsed_message.h"
#include "parse/received_text.h"
#include "parse/utf8_access.h"

using kvo::MimeEntity;
using kvo::ParsedMessage;
using kvo::api::ArgumentChecks;
using kvo::api::entityOf;
using kvo::api::guarded;
using kvo::api::kEntity;
using kvo::api::kParsed;
using kvo::api::kParsedOrEntity;
using kvo::api::objectOf;
using kvo::api::readerChecks;
using kvo::api::writeByteOutput;
using kvo::api::writeStringOutput;

namespace {

// Shared path of the UTF-8 getters that return an optional text. value is a callable and not a
// ready string, so that it runs after the checks have passed: the callers' lambdas reach through
// the handle, which must not happen while it is untested.
template <class Value>
int32_t readUtf8(MessageHandle* message, std::initializer_list<int32_t> kinds, char* buffer, int32_t* length,
                 Value&& value) {
  return guarded([&] {
    if (auto checks = readerChecks(message, length, kinds); checks.failed()) return checks.code();
    // text owns the characters and has to live until writeStringOutput has copied them. An absent
    // value still returns EMAIL_SUCCESS and reads as an empty string.
    const std::optional<std::string> text = value();
    writeStringOutput(text ? std::optional<std::string_view>(*text) : std::nullopt, buffer, length);
    return EMAIL_SUCCESS;
  });
}

}  // namespace

// Needs no handle. The decoder runs on each call, also when the caller just asks for the size: a
// text that decodes to 5 bytes gives *length 6 for a null buffer, and then *length 5 once a buffer
// of 6 has been filled.
int32_t Kvo_EmailDecodeHeaderText(const char* text, char* buffer, int32_t* length) {
  return guarded([&] {
    if (auto checks = ArgumentChecks().required(text).required(length); checks.failed()) return checks.code();
    writeStringOutput(kvo::decodeHeaderText(text), buffer, length);
    return EMAIL_SUCCESS;
  });
}

// The subject belongs to the whole message, so an entity handle is refused by kParsed; entityOf
// then yields the message's own headers.
int32_t Kvo_EmailGetSubjectUtf8(MessageHandle* message, char* buffer, int32_t* length) {
  return readUtf8(message, kParsed, buffer, length, [&] { return kvo::subjectUtf8(entityOf(message)); });
}

// Entity handles alone pass the check, which is why objectOf<MimeEntity> can be used directly
// without the choice that entityOf makes.
int32_t Kvo_EmailGetAttachmentFilenameUtf8(MessageHandle* entity, char* buffer, int32_t* length) {
  return readUtf8(entity, kEntity, buffer, length,
                  [&] { return kvo::attachmentFileNameUtf8(objectOf<MimeEntity>(entity)); });
}

int32_t Kvo_EmailGetContentParameterUtf8(MessageHandle* message, const char* parameter, char* buffer,
                                         int32_t* length) {
  // A null parameter name is not an argument error. It is looked at inside the callable, after the
  // handle checks, and reads as an absent parameter: "" with *length 0, or *length 1 when there is
  // no usable buffer.
  return readUtf8(message, kParsedOrEntity, buffer, length, [&]() -> std::optional<std::string> {
    if (parameter == nullptr) return std::nullopt;
    return kvo::contentParameterUtf8(entityOf(message), parameter);
  });
}

int32_t Kvo_EmailGetDispositionParameterUtf8(MessageHandle* message, const char* parameter, char* buffer,
                                             int32_t* length) {
  // Treats a null name as the content parameter getter does: the parameter counts as absent and
  // the call succeeds.
  return readUtf8(message, kParsedOrEntity, buffer, length, [&]() -> std::optional<std::string> {
    if (parameter == nullptr) return std::nullopt;
    return kvo::dispositionParameterUtf8(entityOf(message), parameter);
  });
}

int32_t Kvo_EmailGetDecodedMimeEntityBodyUtf8(MessageHandle* entity, void* buffer, int32_t* length,
                                              uint32_t flags) {
  return guarded([&] {
    if (auto checks = readerChecks(entity, length, kEntity); checks.failed()) return checks.code();
    MimeEntity& source = objectOf<MimeEntity>(entity);
    std::string_view text;
    // When decoding fails, the code comes from the entity's lastError and *length keeps the
    // caller's value.
    if (!kvo::decodedBodyUtf8(source, (flags & UTF8_FLAG_KEEP_UNKNOWN) != 0, text)) return source.lastError;
    // The decoded text is kept across a size query, so that the following call can copy it, and is
    // released once copied. text must not be used after the release. An empty body counts as not
    // copied, so nothing is released for it.
    if (writeByteOutput(text, buffer, length)) kvo::releaseDecodedBodyUtf8(source);
    return EMAIL_SUCCESS;
  });
}

// message is where the new handle goes, so it is tested as an output and not as a handle. Null
// text is accepted only together with length 0.
int32_t Kvo_EmailParseMessage(MessageHandle** message, const char* text, int32_t length) {
  return guarded([&] {
    auto checks = ArgumentChecks()
                      .required(message)
                      .that(length >= 0, EMAIL_ERR_INVALID_PARAMETER)
                      .that(text != nullptr || length == 0, EMAIL_ERR_INVALID_PARAMETER);
    if (checks.failed()) return checks.code();
    auto parsed = std::make_unique<ParsedMessage>();
    // With length 0 the text pointer is not touched, since it may be null. A length of 10 with a
    // NUL at index 4 leaves 4 bytes after the resize below.
    std::string bytes = length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
    // The same text as a file would give: a NUL byte ends it.
    bytes.resize(std::strlen(bytes.c_str()));
    // Empty input, or text that starts with a NUL, skips the parser; the caller still gets a
    // handle, to a ParsedMessage in its initial state.
    if (!bytes.empty()) kvo::parseReceivedText(*parsed, std::move(bytes));
    // The unique_ptr owns the message up to this point and hands it over to the new handle.
    return kvo::api::createHandle(message, HANDLE_KIND_PARSED, std::move(parsed));
  });
}

// Follows the byte rule: no NUL is added, and a buffer that is too small is no error. For 250
// bytes and a capacity of 100 nothing is copied, *length becomes 250 and the result is
// EMAIL_SUCCESS, so callers must compare *length with their capacity.
int32_t Kvo_EmailGetMessageText(MessageHandle* message, void* buffer, int32_t* length) {
  return guarded([&] {
    auto checks = readerChecks(message, length, {HANDLE_KIND_COMPOSED, HANDLE_KIND_PARSED});
    if (checks.failed()) return checks.code();
    // The kind decides which type objectOf may be asked for, so each branch must keep to its own.
    // A parsed message is written out again here, while Kvo_EmailGetRawMessageText returns the
    // bytes as received.
    if (message->kind == HANDLE_KIND_PARSED) {
      writeByteOutput(kvo::reserialise(objectOf<ParsedMessage>(message)), buffer, length);
      return EMAIL_SUCCESS;
    }
    kvo::ComposedMessage& composed = objectOf<kvo::ComposedMessage>(message);
    std::string text;
    // The text is built for this call, and a failure is reported through the message's own
    // lastError.
    if (!composed.unsentText(text)) return composed.lastError;
    writeByteOutput(text, buffer, length);
    return EMAIL_SUCCESS;
  });
}

int32_t Kvo_EmailGetRawMessageText(MessageHandle* message, void* buffer, int32_t* length) {
  return guarded([&] {
    if (auto checks = readerChecks(message, length, kParsed); checks.failed()) return checks.code();
    // Declared outside the call because the bytes returned by receivedBytes may lie in it; it has
    // to outlive the copy.
    std::string scratch;
    writeByteOutput(kvo::receivedBytes(objectOf<ParsedMessage>(message), scratch), buffer, length);
    return EMAIL_SUCCESS;
  });
}

int32_t Kvo_EmailSaveRawMessage(MessageHandle* message, const char* fileName, int32_t flags) {
  return guarded([&] {
    auto checks = ArgumentChecks().handle(message).required(fileName).kind(message, kParsed);
    if (checks.failed()) return checks.code();
    ParsedMessage& parsed = objectOf<ParsedMessage>(message);
    // Bits other than SAVE_FLAG_OVERWRITE are ignored. A failed save is reported through the
    // message's lastError.
    return kvo::saveReceivedText(parsed, fileName, (flags & SAVE_FLAG_OVERWRITE) != 0) ? EMAIL_SUCCESS
                                                                                       : parsed.lastError;
  });
}

// code is not range-tested; whatever the caller passes goes to resultCodeText.
int32_t Kvo_EmailGetErrorText(int32_t code, char* buffer, int32_t* length) {
  return guarded([&] {
    if (auto checks = ArgumentChecks().required(length); checks.failed()) return checks.code();
    writeStringOutput(std::string_view(kvo::resultCodeText(code)), buffer, length);
    return EMAIL_SUCCESS;
  });
}
