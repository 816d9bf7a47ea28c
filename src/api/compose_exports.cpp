// Exported functions of the composed message (kind 1).
#include <memory>
#include <vector>

#include "api/argument_checks.h"
#include "api/exception_firewall.h"
#include "api/handle_record.h"
#include "api/mailbox_record.h"
#include "api/outcome.h"
#include "compose/composed_message.h"
#include "kvo_email.h"

using kvo::ComposedMessage;
using kvo::api::ArgumentChecks;
using kvo::api::guarded;
using kvo::api::MailboxRecord;
using kvo::api::outcome;

namespace {

// The cast is unchecked: objectOf trusts the caller about the type behind the record. Each export
// below runs composedChecks first, because on a parsed message this would read the memory of one
// type as another.
ComposedMessage& composed(MessageHandle* message) { return kvo::api::objectOf<ComposedMessage>(message); }

// The caller's records, copied before the operation sees them.
std::vector<kvo::AddressPair> copyOf(const MailboxRecord* records, int32_t count) {
  // Precondition: records is non-null and count is at least 1. Both group exports test this before
  // they call, since a count of -1 turned into size_t would ask reserve for an enormous block.
  std::vector<kvo::AddressPair> members;
  members.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) members.emplace_back(records[i].address, records[i].name);
  return members;
}

// The subtype named by a body format code; null (the default "plain") for
// any code without one.
const char* subtypeOf(int32_t format, const char* customSubtype) {
  // Codes are matched one by one, so a new format needs its own case here or it falls through to
  // null. The result is either a literal or the caller's own pointer, so there is nothing to free.
  switch (format) {
    case BODY_FORMAT_PLAIN:
      return "plain";
    case BODY_FORMAT_HTML:
      return "html";
    case BODY_FORMAT_ENRICHED:
      return "enriched";
    case BODY_FORMAT_CUSTOM:
      // The caller's pointer goes back as it came. With a null customSubtype, BODY_FORMAT_CUSTOM
      // therefore ends in the same null as an unknown code.
      return customSubtype;
    default:
      return nullptr;
  }
}

// Returned by value so that an export can chain its further tests onto it. The handle is tested
// first, so its error wins: a null message together with a null mailbox gives
// EMAIL_ERR_INVALID_HANDLE, not EMAIL_ERR_INVALID_PARAMETER.
ArgumentChecks composedChecks(MessageHandle* message) {
  return ArgumentChecks().kind(message, {HANDLE_KIND_COMPOSED});
}

}  // namespace

int32_t Kvo_EmailAllocateMessage(MessageHandle** message) {
  return guarded([&] {
    if (auto checks = ArgumentChecks().required(message); checks.failed()) return checks.code();
    // createHandle writes *message only on success, so after a failure the caller's variable still
    // holds its old value. The caller owns the new handle and gives it back through
    // Kvo_EmailFreeMessage.
    return kvo::api::createHandle(message, HANDLE_KIND_COMPOSED, std::make_unique<ComposedMessage>());
  });
}

int32_t Kvo_EmailClearMessageContents(MessageHandle* message, uint32_t flags) {
  return guarded([&] {
    if (auto checks = composedChecks(message); checks.failed()) return checks.code();
    // No result is taken from clearContents and lastError is not consulted: once the handle
    // passes, the call reports success. The flags go through unfiltered, and the handle stays
    // valid for further composing.
    composed(message).clearContents(flags);
    return EMAIL_SUCCESS;
  });
}

int32_t Kvo_EmailAddAuthor(MessageHandle* message, const AddressPair* mailbox) {
  return guarded([&] {
    if (auto checks = composedChecks(message).required(mailbox); checks.failed()) return checks.code();
    ComposedMessage& m = composed(message);
    // outcome takes m by reference and its body runs after addAuthor has returned, so the
    // lastError it reads is the one left by this operation. The same pattern carries the result of
    // the other composing calls. Only the record pointer has been tested; its two strings are
    // passed on as given.
    return outcome(m, m.addAuthor(mailbox->address, mailbox->name));
  });
}

int32_t Kvo_EmailSetSender(MessageHandle* message, const AddressPair* mailbox) {
  return guarded([&] {
    if (auto checks = composedChecks(message).required(mailbox); checks.failed()) return checks.code();
    ComposedMessage& m = composed(message);
    return outcome(m, m.setSender(mailbox->address, mailbox->name));
  });
}

int32_t Kvo_EmailAddReplyTo(MessageHandle* message, const AddressPair* mailbox) {
  return guarded([&] {
    if (auto checks = composedChecks(message).required(mailbox); checks.failed()) return checks.code();
    ComposedMessage& m = composed(message);
    return outcome(m, m.addReplyTo(mailbox->address, mailbox->name));
  });
}

int32_t Kvo_EmailAddReplyToGroup(MessageHandle* message, const char* groupName, const AddressPair* members,
                                 int32_t count, int32_t showMembers) {
  return guarded([&] {
    // The count test has to pass before copyOf runs. With valid pointers and a count of 0 the call
    // ends here with EMAIL_ERR_INVALID_PARAMETER, and no record is read.
    auto checks = composedChecks(message).required(groupName).required(members).that(
        count >= 1, EMAIL_ERR_INVALID_PARAMETER);
    if (checks.failed()) return checks.code();
    ComposedMessage& m = composed(message);
    // The copied members are a temporary that lives until the whole return expression is done, so
    // it outlasts the call to addReplyToGroup.
    return outcome(m, m.addReplyToGroup(groupName, copyOf(members, count), showMembers));
  });
}

int32_t Kvo_EmailAddRecipient(MessageHandle* message, const AddressPair* mailbox, int32_t type) {
  return guarded([&] {
    if (auto checks = composedChecks(message).required(mailbox); checks.failed()) return checks.code();
    ComposedMessage& m = composed(message);
    // type is not tested here; if addRecipient returns false, the caller gets the code stored in
    // the message.
    return outcome(m, m.addRecipient(mailbox->address, mailbox->name, type));
  });
}

int32_t Kvo_EmailAddRecipientsGroup(MessageHandle* message, const char* groupName, const AddressPair* members,
                                    int32_t count, int32_t type, int32_t showMembers) {
  return guarded([&] {
    auto checks = composedChecks(message).required(groupName).required(members).that(
        count >= 1, EMAIL_ERR_INVALID_PARAMETER);
    if (checks.failed()) return checks.code();
    ComposedMessage& m = composed(message);
    // Takes the same path as the reply-to group, with the recipient type added. One type applies
    // to the whole group, so members of different types need separate calls.
    return outcome(m, m.addRecipientsGroup(groupName, copyOf(members, count), type, showMembers));
  });
}

int32_t Kvo_EmailSetSubject(MessageHandle* message, const char* subject) {
  return guarded([&] {
    if (auto checks = composedChecks(message); checks.failed()) return checks.code();
    ComposedMessage& m = composed(message);
    // A null subject is not stopped by the checks and reaches setSubject as it is.
    return outcome(m, m.setSubject(subject));
  });
}

int32_t Kvo_EmailAddHeader(MessageHandle* message, const char* name, const char* value) {
  return guarded([&] {
    if (auto checks = composedChecks(message); checks.failed()) return checks.code();
    ComposedMessage& m = composed(message);
    return outcome(m, m.addHeader(name, value));
  });
}

int32_t Kvo_EmailSetBody(MessageHandle* message, const char* text, int32_t format, const char* customSubtype,
                         const char* charset, int32_t encoding) {
  return guarded([&] {
    if (auto checks = composedChecks(message); checks.failed()) return checks.code();
    // An encoding outside the range is replaced, not refused: ENCODING_7BIT - 1 becomes
    // ENCODING_AUTO, while the two end values are kept. The test relies on the numeric order of
    // the constants, so a new encoding placed outside these ends would be turned into
    // ENCODING_AUTO without an error.
    if (encoding < ENCODING_7BIT || encoding > ENCODING_QUOTED_PRINTABLE) encoding = ENCODING_AUTO;
    ComposedMessage& m = composed(message);
    return outcome(m, m.setBody(text, subtypeOf(format, customSubtype), charset, encoding));
  });
}

int32_t Kvo_EmailAddAttachment(MessageHandle* message, const char* path, int32_t encoding,
                               const char* displayName, const char* description) {
  return guarded([&] {
    if (auto checks = composedChecks(message); checks.failed()) return checks.code();
    // Attachments keep just one choice, quoted-printable. Any other value, a request for
    // ENCODING_7BIT included, becomes ENCODING_BASE64 without an error.
    if (encoding != ENCODING_QUOTED_PRINTABLE) encoding = ENCODING_BASE64;
    ComposedMessage& m = composed(message);
    return outcome(m, m.addAttachment(path, encoding, displayName, description));
  });
}

int32_t Kvo_EmailAddEncapsulatedMessage(MessageHandle* message, MessageHandle* enclosed, int32_t /*unused*/) {
  return guarded([&] {
    // The two handles must be of different kinds, composed outside and parsed inside, so a message
    // cannot enclose itself. A wrong kind on either side gives the same EMAIL_ERR_INVALID_HANDLE.
    auto checks = composedChecks(message).kind(enclosed, {HANDLE_KIND_PARSED});
    if (checks.failed()) return checks.code();
    ComposedMessage& m = composed(message);
    // The enclosed object is passed by reference and its handle is not released here, so the
    // caller still has to free it.
    return outcome(m, m.addEncapsulatedMessage(kvo::api::objectOf<kvo::ParsedMessage>(enclosed)));
  });
}

int32_t Kvo_EmailAddMimeEntity(MessageHandle* message, const MimeEntityRecord* entity, int32_t alternative) {
  return guarded([&] {
    if (auto checks = composedChecks(message).required(entity); checks.failed()) return checks.code();
    ComposedMessage& m = composed(message);
    // The record's encoding is passed on unchanged; the replacements made for bodies and
    // attachments are not applied here. The format does go through the same subtype choice as in
    // Kvo_EmailSetBody.
    return outcome(
        m, m.addMimeEntity(entity->text, subtypeOf(entity->format, entity->customSubtype), entity->charset,
                           entity->encoding, entity->fileName, entity->description, alternative));
  });
}

int32_t Kvo_EmailAddMimeEntityHeader(MessageHandle* message, int32_t index, const char* name,
                                     const char* value) {
  return guarded([&] {
    if (auto checks = composedChecks(message); checks.failed()) return checks.code();
    ComposedMessage& m = composed(message);
    // The index is not range-tested here. A false result from addMimeEntityHeader comes back as
    // the message's lastError.
    return outcome(m, m.addMimeEntityHeader(index, name, value));
  });
}

// ---- real mail: options, typed attachments, an HTML alternative ----

int32_t Kvo_EmailSetComposeOptions(MessageHandle* message, uint32_t options) {
  return guarded([&] {
    if (auto checks = composedChecks(message); checks.failed()) return checks.code();
    ComposedMessage& m = composed(message);
    return outcome(m, m.setComposeOptions(options));
  });
}

int32_t Kvo_EmailAddAttachmentWithType(MessageHandle* message, const char* path, int32_t encoding,
                                       const char* displayName, const char* description,
                                       const char* contentType) {
  return guarded([&] {
    if (auto checks = composedChecks(message); checks.failed()) return checks.code();
    // Same rule as in Kvo_EmailAddAttachment; keep the two in step, or the same encoding argument
    // would act differently once a content type is given.
    if (encoding != ENCODING_QUOTED_PRINTABLE) encoding = ENCODING_BASE64;
    ComposedMessage& m = composed(message);
    return outcome(m, m.addAttachment(path, encoding, displayName, description, contentType));
  });
}

int32_t Kvo_EmailSetAlternativeBody(MessageHandle* message, const char* html, const char* charset,
                                    int32_t encoding) {
  return guarded([&] {
    if (auto checks = composedChecks(message); checks.failed()) return checks.code();
    // Same range rule as in Kvo_EmailSetBody, so both bodies treat an unknown encoding alike.
    // There is no format argument here, and so no subtype to choose.
    if (encoding < ENCODING_7BIT || encoding > ENCODING_QUOTED_PRINTABLE) encoding = ENCODING_AUTO;
    ComposedMessage& m = composed(message);
    return outcome(m, m.setAlternativeBody(html, charset, encoding));
  });
}
