#include "compose/composed_message.h"

#include <array>
#include <utility>

#include "compose/operation_guard.h"
#include "compose/parameter_form.h"
#include "compose/seven_bit_body.h"
#include "compose/text_copy.h"
#include "core/last_error.h"
#include "core/rfc822_checks.h"
#include "kvo_email.h"
#include "core/lexical_scan.h"

namespace kvo {

namespace {

// The headers the message writes itself from its own fields.
constexpr std::array<std::string_view, 12> kManagedHeaders = {
    "From", "Sender",    "Reply-To",     "To",           "Cc",
    "Bcc",  "Subject",   "MIME-Version", "Content-Type", "Content-Transfer-Encoding",
    "Date", "Message-ID"};

bool isManagedHeader(std::string_view name) {
  for (std::string_view managed : kManagedHeaders) {
    if (lexical::equalsIgnoringCase(name, managed)) return true;
  }
  return false;
}

AddressPair pairOf(const char* address, const char* name) {
  AddressPair pair;
  pair.address = ownedFrom(address);
  pair.name = ownedFrom(name);
  return pair;
}

// The name check first, then the address check; EMAIL_SUCCESS when both pass.
int32_t mailboxCode(const AddressPair& mailbox) {
  if (!mailbox.nameAcceptable()) return EMAIL_ERR_INVALID_NAME;
  if (!mailbox.addressAcceptable()) return EMAIL_ERR_INVALID_ADDRESS;
  return EMAIL_SUCCESS;
}

template <class List>
List* listOfType(int32_t type, List& to, List& cc, List& bcc) {
  switch (type) {
    case RECIPIENT_TO:
      return &to;
    case RECIPIENT_CC:
      return &cc;
    case RECIPIENT_BCC:
      return &bcc;
    default:
      return nullptr;
  }
}

// Checks a group's name and members and builds it; EMAIL_SUCCESS or the code.
int32_t buildGroup(const char* name, std::vector<AddressPair>&& members, int32_t showMembers,
                   ComposedGroup& group) {
  if (name == nullptr || members.empty()) return EMAIL_ERR_INVALID_PARAMETER;
  if (!rfc822::passesTextCheck(name)) return EMAIL_ERR_INVALID_NAME;
  group.name = std::string(trimmedSpaces(name));
  if (group.name.empty()) return EMAIL_ERR_INVALID_NAME;
  for (const AddressPair& member : members) {
    if (const int32_t code = mailboxCode(member); code != EMAIL_SUCCESS) return code;
  }
  group.members = std::move(members);
  group.showMembers = showMembers;
  return EMAIL_SUCCESS;
}

}  // namespace

bool ComposedMessage::addAuthor(const char* address, const char* name) {
  return guardedOperation(*this, [&] {
    AddressPair mailbox = pairOf(address, name);
    if (const int32_t code = mailboxCode(mailbox); code != EMAIL_SUCCESS) return fail(*this, code);
    authors.push_back(std::move(mailbox));
    return true;
  });
}

bool ComposedMessage::setSender(const char* address, const char* name) {
  sender = AddressPair();
  if (address == nullptr) return true;
  return guardedOperation(*this, [&] {
    AddressPair mailbox = pairOf(address, name);
    if (const int32_t code = mailboxCode(mailbox); code != EMAIL_SUCCESS) return fail(*this, code);
    sender = std::move(mailbox);
    return true;
  });
}

bool ComposedMessage::addReplyTo(const char* address, const char* name) {
  return guardedOperation(*this, [&] {
    AddressPair mailbox = pairOf(address, name);
    if (const int32_t code = mailboxCode(mailbox); code != EMAIL_SUCCESS) return fail(*this, code);
    replyTo.push_back(std::move(mailbox));
    return true;
  });
}

bool ComposedMessage::addReplyToGroup(const char* groupName, std::vector<AddressPair> members,
                                      int32_t showMembers) {
  return guardedOperation(*this, [&] {
    ComposedGroup group;
    if (const int32_t code = buildGroup(groupName, std::move(members), showMembers, group);
        code != EMAIL_SUCCESS) {
      return fail(*this, code);
    }
    replyToGroups.push_back(std::move(group));
    return true;
  });
}

bool ComposedMessage::addRecipient(const char* address, const char* name, int32_t type) {
  return guardedOperation(*this, [&] {
    AddressPair mailbox = pairOf(address, name);
    if (const int32_t code = mailboxCode(mailbox); code != EMAIL_SUCCESS) return fail(*this, code);
    std::vector<AddressPair>* list = listOfType(type, to, cc, bcc);
    if (list == nullptr) return fail(*this, EMAIL_ERR_INVALID_PARAMETER);
    list->push_back(std::move(mailbox));
    return true;
  });
}

bool ComposedMessage::addRecipientsGroup(const char* groupName, std::vector<AddressPair> members,
                                         int32_t type, int32_t showMembers) {
  return guardedOperation(*this, [&] {
    ComposedGroup group;
    if (const int32_t code = buildGroup(groupName, std::move(members), showMembers, group);
        code != EMAIL_SUCCESS) {
      return fail(*this, code);
    }
    std::vector<ComposedGroup>* list = listOfType(type, toGroups, ccGroups, bccGroups);
    if (list == nullptr) return fail(*this, EMAIL_ERR_INVALID_PARAMETER);
    list->push_back(std::move(group));
    return true;
  });
}

bool ComposedMessage::setSubject(const char* text) {
  subject.clear();
  if (text == nullptr) return true;
  return guardedOperation(*this, [&] {
    if (!rfc822::passesTextCheck(text)) return fail(*this, EMAIL_ERR_INVALID_VALUE);
    subject = text;
    return true;
  });
}

bool ComposedMessage::addHeader(const char* name, const char* value) {
  return guardedOperation(*this, [&] {
    if (!rfc822::isFieldName(name)) return fail(*this, EMAIL_ERR_INVALID_HEADER_NAME);
    if (isManagedHeader(name)) return fail(*this, EMAIL_ERR_INVALID_PARAMETER);
    if (!rfc822::passesTextCheck(value)) return fail(*this, EMAIL_ERR_INVALID_VALUE);
    headers.push_back(HeaderField{name, value != nullptr ? value : ""});
    return true;
  });
}

bool ComposedMessage::setBody(const char* text, const char* subtype, const char* charset, int32_t encoding) {
  TextBuffer().swap(bodyText);
  entities.clear();
  return guardedOperation(*this, [&] {
    if (encoding == ENCODING_7BIT && !isSevenBitBody(text)) return fail(*this, EMAIL_ERR_NOT_7BIT);
    if (subtype != nullptr && !rfc822::isMimeToken(subtype)) return fail(*this, EMAIL_ERR_INVALID_SUBTYPE);
    std::string charsetForm = "US-ASCII";
    if (charset != nullptr) {
      std::optional<std::string> form = parameterForm(charset);
      if (!form) return fail(*this, EMAIL_ERR_INVALID_CHARSET);
      charsetForm = std::move(*form);
    }
    if (encoding == ENCODING_AUTO) encoding = isSevenBitBody(text) ? ENCODING_7BIT : ENCODING_BASE64;
    if (encoding < ENCODING_7BIT || encoding > ENCODING_QUOTED_PRINTABLE) {
      return fail(*this, EMAIL_ERR_INVALID_PARAMETER);
    }
    TextBuffer newText = textCopy(text);
    bodySubtype = subtype != nullptr ? subtype : "plain";
    bodyCharset = std::move(charsetForm);
    bodyEncoding = encoding;
    bodyText = std::move(newText);
    return true;
  });
}

void ComposedMessage::clearContents(uint32_t flags) {
  if (flags & CLEAR_AUTHORS) authors.clear();
  if (flags & CLEAR_REPLY_TO) {
    replyTo.clear();
    replyToGroups.clear();
  }
  if (flags & CLEAR_RECIPIENTS) {
    to.clear();
    cc.clear();
    bcc.clear();
    toGroups.clear();
    ccGroups.clear();
    bccGroups.clear();
  }
  if (flags & CLEAR_HEADERS) headers.clear();
  if (flags & CLEAR_ATTACHMENTS) attachments.clear();
  if (flags & CLEAR_ENCAPSULATED) encapsulated.clear();
  if (flags & CLEAR_MIME_ENTITIES) entities.clear();
}

}  // namespace kvo
