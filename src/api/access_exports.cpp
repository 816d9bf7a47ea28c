// Exported functions that read parsed messages (kind 2) and MIME entities
// (kind 3): mailboxes, date, subject, bodies, attachments, enclosed messages,
// entities, headers and MIME fields.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "api/argument_checks.h"
#include "api/exception_firewall.h"
#include "api/handle_record.h"
#include "api/mailbox_record.h"
#include "api/reader_checks.h"
#include "api/string_output.h"
#include "compose/composed_message.h"
#include "kvo_email.h"
#include "parse/header_access.h"
#include "parse/message_access.h"
#include "parse/parsed_message.h"

using kvo::MimeEntity;
using kvo::OwnedString;
using kvo::ParsedMessage;
using kvo::viewOf;
using kvo::api::ArgumentChecks;
using kvo::api::entityOf;
using kvo::api::guarded;
using kvo::api::kEntity;
using kvo::api::kParsed;
using kvo::api::kParsedOrEntity;
using kvo::api::MailboxRecord;
using kvo::api::objectOf;
using kvo::api::readerChecks;
using kvo::api::writeStringOutput;

namespace {

// A plain cast by way of objectOf, so the handle's kind must already be known: every caller runs
// it after its checks, or a test of message->kind, have established a parsed message.
ParsedMessage& parsedOf(MessageHandle* message) { return objectOf<ParsedMessage>(message); }

// A caller's parameter name: null gives none.
std::optional<std::string_view> nameFrom(const char* parameter) {
  // Building a string_view from a null pointer is undefined, hence the test. An empty string still
  // counts as a name, of length zero, and so stays distinct from null.
  return parameter != nullptr ? std::optional<std::string_view>(parameter) : std::nullopt;
}

// Most readers: the checks, then one value by the string output rule. value()
// runs only when the checks pass; it gives the text owned or as a view into
// the message, and an owned one is kept here until it is written.
template <class Value>
int32_t readString(MessageHandle* message, std::initializer_list<int32_t> kinds, char* buffer,
                   int32_t* length, Value&& value) {
  // The checks and value() both run inside guarded, so a value() that throws, for example for lack
  // of memory, is handled in the same place as in the hand-written readers.
  return guarded([&] {
    if (auto checks = readerChecks(message, length, kinds); checks.failed()) return checks.code();
    // The result needs a name here because the string_view built on the next line may point into
    // it; an owned string has to outlive the write. A result without a value stays without one
    // through the conversion, and the call still returns EMAIL_SUCCESS.
    const auto text = value();
    writeStringOutput(std::optional<std::string_view>(text), buffer, length);
    return EMAIL_SUCCESS;
  });
}

// Mailbox strings are the caller's to release with Kvo_EmailFreeMailboxes,
// so they come from malloc, as the records do.
char* callerString(std::string_view text) {
  // One byte more than the text for the terminator: "Ann" takes 4 bytes, and an empty text takes
  // 1, so even that yields a real string to free.
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) throw std::bad_alloc();
  // A default string_view, which fillRecord passes for a missing address, has a null data pointer,
  // and memcpy must not be given one even for zero bytes.
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

// Works on a partly filled record, since free accepts null. Setting both pointers to null makes a
// second call on the same record harmless, and the failure path depends on that: fillRecord and
// then callerRecords may each release the same record.
void releaseRecord(MailboxRecord& record) {
  std::free(record.address);
  std::free(record.name);
  record.address = nullptr;
  record.name = nullptr;
}

// The address is always a string (empty when there is none); the display
// name is null when there is none.
void fillRecord(MailboxRecord& record, const kvo::AddressPair& mailbox) {
  // Expects a zeroed record. If this first allocation throws, both pointers are still null and
  // there is nothing to undo; if there is no display name, the null already in record.name is what
  // the caller sees.
  record.address = callerString(mailbox.address ? std::string_view(*mailbox.address) : std::string_view());
  if (mailbox.name) {
    try {
      record.name = callerString(*mailbox.name);
    } catch (const std::bad_alloc&) {
      // The address was allocated before the name failed, so it is given back here before the
      // exception travels on to callerRecords.
      releaseRecord(record);
      throw;
    }
  }
}

// A block of records, each filled from one mailbox; all or nothing.
template <class Range>
MailboxRecord* callerRecords(const Range& mailboxes, size_t count) {
  // calloc rather than malloc, because fillRecord and releaseRecord both rely on pointers that
  // start as null. count must be at least 1, as calloc may answer a request for zero records with
  // null, which would be taken for lack of memory, and it must equal the number of mailboxes in
  // the range.
  auto* records = static_cast<MailboxRecord*>(std::calloc(count, sizeof(MailboxRecord)));
  if (records == nullptr) throw std::bad_alloc();
  size_t filled = 0;
  try {
    // filled goes up before fillRecord runs, so a record that fails halfway is counted too. With
    // three mailboxes and a failure on the second, filled is 2: records 0 and 1 are released,
    // record 2 was never touched, and then the block itself is freed.
    for (const kvo::AddressPair& mailbox : mailboxes) fillRecord(records[filled++], mailbox);
  } catch (const std::bad_alloc&) {
    for (size_t i = 0; i < filled; ++i) releaseRecord(records[i]);
    std::free(records);
    throw;
  }
  return records;
}

// Hands a value out; when the caller's buffer took it, the decoded bytes kept
// for the entity have served their purpose.
int32_t writeDecodedText(const MimeEntity* body, char* buffer, int32_t* length) {
  // No matching body is not an error: the string output is told there is no value and the call
  // succeeds. With a body, the decoded bytes are dropped only after a real copy, so a call that
  // merely asks for the length leaves them in place for the call that fetches the text.
  if (body == nullptr) {
    writeStringOutput(std::nullopt, buffer, length);
  } else if (kvo::api::writeStringOutputCopied(kvo::decodedBodyText(*body), buffer, length)) {
    kvo::releaseDecodedBody(*body);
  }
  return EMAIL_SUCCESS;
}

}  // namespace

// ---- mailboxes and groups ----

int32_t Kvo_EmailGetMailboxesCount(MessageHandle* message, int32_t field, int32_t includeGroupMembers,
                                   int32_t* count) {
  return guarded([&] {
    if (auto checks = readerChecks(message, count, kParsed); checks.failed()) return checks.code();
    ParsedMessage& parsed = parsedOf(message);
    // Any nonzero includeGroupMembers means yes. When the count cannot be given, the return code
    // is the one kept in the message's lastError, the pattern used by the other lookups here that
    // can fail.
    return kvo::mailboxCount(parsed, field, includeGroupMembers != 0, *count) ? EMAIL_SUCCESS
                                                                              : parsed.lastError;
  });
}

// Gives the caller a block holding a single record, to be released by Kvo_EmailFreeMailboxes with
// a count of 1.
int32_t Kvo_EmailGetMailbox(MessageHandle* message, int32_t field, int32_t includeGroupMembers, int32_t index,
                            AddressPair** mailbox) {
  return guarded([&] {
    // Unlike the other readers, this one tests the kind before its output.
    if (auto checks = ArgumentChecks().kind(message, kParsed).required(mailbox); checks.failed()) {
      return checks.code();
    }
    ParsedMessage& parsed = parsedOf(message);
    // chosen belongs to the message. It is viewed below as a range of one, so that a single
    // mailbox goes through the same copying and clean-up as a whole group.
    const kvo::AddressPair* chosen = kvo::mailboxAt(parsed, field, includeGroupMembers != 0, index);
    // Returning before the output is written leaves the caller's pointer as it was when the lookup
    // fails.
    if (chosen == nullptr) return parsed.lastError;
    *mailbox = nullptr;  // what the caller finds when memory runs out
    *mailbox = callerRecords(std::span<const kvo::AddressPair>(chosen, 1), 1);
    return EMAIL_SUCCESS;
  });
}

int32_t Kvo_EmailGetMailboxesGroupsCount(MessageHandle* message, int32_t field, int32_t* count) {
  return guarded([&] {
    if (auto checks = readerChecks(message, count, kParsed); checks.failed()) return checks.code();
    ParsedMessage& parsed = parsedOf(message);
    return kvo::groupCount(parsed, field, *count) ? EMAIL_SUCCESS : parsed.lastError;
  });
}

int32_t Kvo_EmailGetMailboxesGroupName(MessageHandle* message, int32_t field, int32_t groupIndex,
                                       char* buffer, int32_t* length) {
  // Written out instead of using readString, because a failed group lookup must return lastError,
  // whereas readString can only report a missing value as success.
  return guarded([&] {
    if (auto checks = readerChecks(message, length, kParsed); checks.failed()) return checks.code();
    ParsedMessage& parsed = parsedOf(message);
    const kvo::AddressGroup* group = kvo::groupAt(parsed, field, groupIndex);
    if (group == nullptr) return parsed.lastError;
    writeStringOutput(std::string_view(group->name), buffer, length);
    return EMAIL_SUCCESS;
  });
}

int32_t Kvo_EmailGetMailboxesGroup(MessageHandle* message, int32_t field, int32_t groupIndex,
                                   AddressPair** members, int32_t* count) {
  return guarded([&] {
    // readerChecks takes a single output pointer; with two, the chain is spelled out. The handle
    // is tested before its kind, which has to be read from it.
    auto checks = ArgumentChecks().handle(message).required(members).required(count).kind(message, kParsed);
    if (checks.failed()) return checks.code();
    ParsedMessage& parsed = parsedOf(message);
    const kvo::AddressGroup* group = kvo::groupAt(parsed, field, groupIndex);
    if (group == nullptr) return parsed.lastError;
    *count = group->memberCount();
    // An empty group must not reach callerRecords, which needs a count of at least 1.
    if (group->members.empty()) return EMAIL_SUCCESS;
    *members = nullptr;  // what the caller finds when memory runs out
    *members = callerRecords(group->members, group->members.size());
    return EMAIL_SUCCESS;
  });
}

int32_t Kvo_EmailFreeMailboxes(AddressPair** mailboxes, int32_t count) {
  return guarded([&] {
    if (auto checks = ArgumentChecks().required(mailboxes); checks.failed()) return checks.code();
    // A null block is accepted whatever count says. That covers Kvo_EmailGetMailboxesGroup running
    // out of memory, where the count has already been stored but the block pointer is null.
    if (*mailboxes == nullptr) return EMAIL_SUCCESS;
    // The block is one contiguous array of records, not an array of pointers. count must be the
    // number the getter gave, since it alone decides which records have their strings released.
    for (int32_t i = 0; i < count; ++i) releaseRecord((*mailboxes)[i]);
    // The strings go first because the block holds the pointers to them. The caller's pointer is
    // then set to null, so calling again with it ends at the null test above.
    std::free(*mailboxes);
    *mailboxes = nullptr;
    return EMAIL_SUCCESS;
  });
}

// ---- date, subject, bodies ----

int32_t Kvo_EmailGetDate(MessageHandle* message, char* buffer, int32_t* length, int32_t flags) {
  return guarded([&] {
    if (auto checks = readerChecks(message, length, kParsed); checks.failed()) return checks.code();
    ParsedMessage& parsed = parsedOf(message);
    // Filled by messageDateText, which can fail with a code of its own; that is why the date does
    // not go through readString.
    OwnedString text;
    if (!kvo::messageDateText(parsed, flags, text)) return parsed.lastError;
    writeStringOutput(viewOf(text), buffer, length);
    return EMAIL_SUCCESS;
  });
}

int32_t Kvo_EmailGetSubject(MessageHandle* message, char* buffer, int32_t* length) {
  return readString(message, kParsed, buffer, length, [&] { return kvo::subjectText(parsedOf(message)); });
}

// Does not use readString, because writeDecodedText has to learn whether the text was copied
// before it may drop the decoded bytes.
int32_t Kvo_EmailGetBody(MessageHandle* message, char* buffer, int32_t* length, int32_t format,
                         const char* customSubtype) {
  return guarded([&] {
    if (auto checks = readerChecks(message, length, kParsed); checks.failed()) return checks.code();
    return writeDecodedText(kvo::chosenBody(parsedOf(message), format, customSubtype), buffer, length);
  });
}

int32_t Kvo_EmailGetBodyFormat(MessageHandle* message, char* buffer, int32_t* length, int32_t format,
                               const char* customSubtype) {
  return readString(message, kParsed, buffer, length, [&] {
    // Selected by the same call as in Kvo_EmailGetBody, so equal format and customSubtype
    // arguments describe the body whose text that function returns. Without such a body the empty
    // OwnedString is written as no value, and the call succeeds.
    const MimeEntity* body = kvo::chosenBody(parsedOf(message), format, customSubtype);
    return body != nullptr ? kvo::bodySubtype(*body) : OwnedString();
  });
}

int32_t Kvo_EmailGetBodyCharSet(MessageHandle* message, char* buffer, int32_t* length, int32_t format,
                                const char* customSubtype) {
  return readString(message, kParsed, buffer, length, [&] {
    const MimeEntity* body = kvo::chosenBody(parsedOf(message), format, customSubtype);
    return body != nullptr ? kvo::bodyCharset(*body) : OwnedString();
  });
}

// ---- attachments, enclosed messages, entities ----

int32_t Kvo_EmailGetAttachmentsCount(MessageHandle* message, int32_t* count) {
  return guarded([&] {
    if (auto checks = readerChecks(message, count, kParsed); checks.failed()) return checks.code();
    *count = parsedOf(message).attachmentCount();
    return EMAIL_SUCCESS;
  });
}

int32_t Kvo_EmailGetAttachment(MessageHandle* message, MessageHandle** entity, int32_t index) {
  return guarded([&] {
    if (auto checks = readerChecks(message, entity, kParsed); checks.failed()) return checks.code();
    ParsedMessage& parsed = parsedOf(message);
    auto copy = kvo::attachmentCopy(parsed, index);
    // An index that yields no copy returns the message's lastError, and no handle is created.
    if (!copy) return parsed.lastError;
    // The copy is moved into the new handle, which has the entity kind and so suits the functions
    // here that accept kEntity or kParsedOrEntity.
    return kvo::api::createHandle(entity, HANDLE_KIND_ENTITY, std::move(copy));
  });
}

// Takes an entity handle, such as Kvo_EmailGetAttachment creates, not the message together with an
// index.
int32_t Kvo_EmailGetAttachmentFilename(MessageHandle* entity, char* buffer, int32_t* length) {
  return readString(entity, kEntity, buffer, length,
                    [&] { return kvo::attachmentFileName(objectOf<MimeEntity>(entity)); });
}

int32_t Kvo_EmailGetEncapsulatedMessagesCount(MessageHandle* message, int32_t* count) {
  return guarded([&] {
    if (auto checks = readerChecks(message, count, kParsed); checks.failed()) return checks.code();
    *count = parsedOf(message).encapsulatedCount();
    return EMAIL_SUCCESS;
  });
}

int32_t Kvo_EmailGetEncapsulatedMessage(MessageHandle* message, MessageHandle** enclosed, int32_t index) {
  return guarded([&] {
    if (auto checks = readerChecks(message, enclosed, kParsed); checks.failed()) return checks.code();
    ParsedMessage& parsed = parsedOf(message);
    auto inner = kvo::encapsulatedMessage(parsed, index);
    if (!inner) return parsed.lastError;
    // The inner message gets a handle of the parsed kind, so the readers for whole messages work
    // on it as well, including this one for messages enclosed more deeply.
    return kvo::api::createHandle(enclosed, HANDLE_KIND_PARSED, std::move(inner));
  });
}

int32_t Kvo_EmailGetMimeEntitiesCount(MessageHandle* message, int32_t* count) {
  return guarded([&] {
    // The one function here that also accepts a composed message.
    auto checks =
        readerChecks(message, count, {HANDLE_KIND_COMPOSED, HANDLE_KIND_PARSED, HANDLE_KIND_ENTITY});
    if (checks.failed()) return checks.code();
    switch (message->kind) {
      case HANDLE_KIND_PARSED:
        *count = parsedOf(message).entityCount();
        return EMAIL_SUCCESS;
      case HANDLE_KIND_ENTITY:
        *count = kvo::entityPartCount(objectOf<MimeEntity>(message));
        return EMAIL_SUCCESS;
      // Only a composed message can arrive here, as the checks have turned away every kind but the
      // three listed. Adding a kind to that list needs a case of its own, or its object would be
      // cast to the wrong type.
      default:
        *count = objectOf<kvo::ComposedMessage>(message).entityCount();
        return EMAIL_SUCCESS;
    }
  });
}

int32_t Kvo_EmailGetMimeEntity(MessageHandle* message, MessageHandle** entity, int32_t index) {
  return guarded([&] {
    if (auto checks = readerChecks(message, entity, kParsedOrEntity); checks.failed()) return checks.code();
    // entityOf serves both accepted kinds, so the failure path below can read lastError without
    // testing the kind again.
    MimeEntity& source = entityOf(message);
    // index follows the count from Kvo_EmailGetMimeEntitiesCount for the same handle: the
    // message's entities for a parsed message, the entity's own parts for an entity.
    auto copy = message->kind == HANDLE_KIND_PARSED ? kvo::messageEntityCopy(parsedOf(message), index)
                                                    : kvo::entityPartCopy(source, index);
    if (!copy) return source.lastError;
    return kvo::api::createHandle(entity, HANDLE_KIND_ENTITY, std::move(copy));
  });
}

// ---- headers and MIME fields ----

int32_t Kvo_EmailGetHeadersCount(MessageHandle* message, int32_t* count) {
  return guarded([&] {
    if (auto checks = readerChecks(message, count, kParsedOrEntity); checks.failed()) return checks.code();
    *count = static_cast<int32_t>(entityOf(message).distinctNameCount());
    return EMAIL_SUCCESS;
  });
}

int32_t Kvo_EmailGetHeaderByName(MessageHandle* message, const char* name, char* buffer, int32_t* length,
                                 int32_t occurrence) {
  return readString(message, kParsedOrEntity, buffer, length, [&] {
    // A null name is answered as a header that is absent, with success and no value, and never
    // reaches the lookup.
    return name != nullptr ? entityOf(message).headerValue(name, occurrence) : std::nullopt;
  });
}

int32_t Kvo_EmailGetHeaderByIndex(MessageHandle* message, int32_t index, char* nameBuffer,
                                  int32_t* nameLength, char* valueBuffer, int32_t* valueLength,
                                  int32_t occurrence) {
  return guarded([&] {
    // Both length pointers are checked before either output is written, so a bad argument cannot
    // leave the name written and the value not.
    auto checks = ArgumentChecks()
                      .handle(message)
                      .required(nameLength)
                      .required(valueLength)
                      .kind(message, kParsedOrEntity);
    if (checks.failed()) return checks.code();
    const MimeEntity& source = entityOf(message);
    // An index without a name is not an error: both outputs are written as having no value and the
    // call returns success. The caller has to look at the outputs, not at the return code.
    const auto name = kvo::headerNameAt(source, index);
    writeStringOutput(name, nameBuffer, nameLength);
    // The value is looked up only if the name was found. A name whose requested occurrence has no
    // value still has its name written.
    writeStringOutput(name ? kvo::headerValueAt(source, index, occurrence) : std::nullopt, valueBuffer,
                      valueLength);
    return EMAIL_SUCCESS;
  });
}

int32_t Kvo_EmailGetContentType(MessageHandle* message, char* buffer, int32_t* length) {
  return readString(message, kParsedOrEntity, buffer, length,
                    [&] { return kvo::contentType(entityOf(message)); });
}

int32_t Kvo_EmailGetContentSubtype(MessageHandle* message, char* buffer, int32_t* length) {
  return readString(message, kParsedOrEntity, buffer, length,
                    [&] { return kvo::contentSubtype(entityOf(message)); });
}

// A null parameter is passed on as no name at all, so contentParameter itself decides what that
// case gives.
int32_t Kvo_EmailGetContentParameter(MessageHandle* message, const char* parameter, char* buffer,
                                     int32_t* length) {
  return readString(message, kParsedOrEntity, buffer, length,
                    [&] { return kvo::contentParameter(entityOf(message), nameFrom(parameter)); });
}

int32_t Kvo_EmailGetDescription(MessageHandle* message, char* buffer, int32_t* length) {
  return readString(message, kParsedOrEntity, buffer, length,
                    [&] { return kvo::contentDescription(entityOf(message)); });
}

int32_t Kvo_EmailGetEncoding(MessageHandle* message, char* buffer, int32_t* length) {
  return readString(message, kParsedOrEntity, buffer, length,
                    [&] { return kvo::transferEncoding(entityOf(message)); });
}

int32_t Kvo_EmailGetDispositionType(MessageHandle* message, char* buffer, int32_t* length) {
  return readString(message, kParsedOrEntity, buffer, length,
                    [&] { return kvo::dispositionType(entityOf(message)); });
}

int32_t Kvo_EmailGetDispositionParameter(MessageHandle* message, const char* parameter, char* buffer,
                                         int32_t* length) {
  return readString(message, kParsedOrEntity, buffer, length,
                    [&] { return kvo::dispositionParameter(entityOf(message), nameFrom(parameter)); });
}

int32_t Kvo_EmailGetContentID(MessageHandle* message, char* buffer, int32_t* length) {
  return readString(message, kParsedOrEntity, buffer, length, [&] {
    OwnedString id = kvo::contentId(entityOf(message));
    // Escapes are resolved only when the unresolved id and its terminator fit the buffer: an id of
    // 20 characters needs a *length of 21 or more. A call with a null buffer, or too small a one,
    // is therefore answered from the unresolved text. Testing *length > 0 first keeps a negative
    // value from turning into a huge size_t in the cast.
    if (id && buffer != nullptr && *length > 0 && id->size() < static_cast<size_t>(*length)) {
      kvo::resolveContentIdEscapes(*id);
    }
    return id;
  });
}

int32_t Kvo_EmailGetRawMimeEntityBody(MessageHandle* entity, char* buffer, int32_t* length) {
  return readString(entity, kEntity, buffer, length,
                    [&] { return kvo::rawBody(objectOf<MimeEntity>(entity)); });
}

// Hands out raw bytes with an explicit size instead of following the string output rule. On entry
// *length is the buffer's capacity, with a negative value treated as 0; on return it is the full
// decoded size, whether or not the bytes were copied. The capacity must therefore be used before
// *length is overwritten.
int32_t Kvo_EmailGetDecodedMimeEntityBody(MessageHandle* entity, void* buffer, int32_t* length) {
  return guarded([&] {
    if (auto checks = readerChecks(entity, length, kEntity); checks.failed()) return checks.code();
    const MimeEntity& source = objectOf<MimeEntity>(entity);
    const size_t size = kvo::decodedBodySize(source);
    // A size above 2147483647 does not fit the int32_t output, so that maximum is reported instead
    // and nothing is copied.
    if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
      *length = std::numeric_limits<int32_t>::max();
      return EMAIL_SUCCESS;
    }
    // Once the caller holds the bytes, a copy kept for the size question goes.
    if (kvo::copyDecodedBody(source, buffer, static_cast<size_t>(std::max(*length, 0)))) {
      // Skipped when nothing was copied, so that asking for the size first and fetching the bytes
      // next need not decode the body twice.
      kvo::releaseDecodedBody(source);
    }
    *length = static_cast<int32_t>(size);
    return EMAIL_SUCCESS;
  });
}
