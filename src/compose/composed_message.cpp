/*
 * Takes in the addresses, groups, subject, extra headers and body texts of a message and checks
 * each before storing it. The adding methods build a local value, run a checker that returns
 * EMAIL_SUCCESS or an error code, and move the value into the message's lists only when it passed;
 * otherwise fail records the code. The setters that replace a value empty the old one first, so a
 * refused call leaves the field unset. What counts as acceptable text depends on composeOptions at
 * the time of the call.
 */
#include "compose/composed_message.h"

#include <array>
#include <cstring>
#include <utility>

#include "compose/parameter_form.h"
#include "compose/seven_bit_body.h"
#include "compose/text_copy.h"
#include "compose/utf8_checks.h"
#include "core/exception_firewall.h"
#include "core/last_error.h"
#include "core/lexical_scan.h"
#include "core/rfc822_checks.h"
#include "core/utf8_text.h"
#include "kvo_email.h"

namespace kvo {

namespace {

// The headers the message writes itself from its own fields.
constexpr std::array<std::string_view, 12> kManagedHeaders = {
    "From", "Sender",    "Reply-To",     "To",           "Cc",
    "Bcc",  "Subject",   "MIME-Version", "Content-Type", "Content-Transfer-Encoding",
    "Date", "Message-ID"};

// Compares whole names without regard to case, so addHeader refuses "SUBJECT" as well as "Subject"
// but lets "X-Subject" through.
bool isManagedHeader(std::string_view name) {
  for (std::string_view managed : kManagedHeaders) {
    if (lexical::equalsIgnoringCase(name, managed)) return true;
  }
  return false;
}

// Makes the copy that is both checked and stored. Nothing is validated here, so callers pass the
// pair to mailboxCode before keeping it.
AddressPair pairOf(const char* address, const char* name) {
  AddressPair pair;
  pair.address = ownedFrom(address);
  pair.name = ownedFrom(name);
  return pair;
}

// The name check first, then the address check; EMAIL_SUCCESS when both pass.
// With utf8 the name may be UTF-8; the address never.
int32_t mailboxCode(const AddressPair& mailbox, bool utf8) {
  // A name never holds a line break (nameAcceptable), in UTF-8 neither.
  const bool nameOk = utf8 ? textAccepted(mailbox.name ? mailbox.name->c_str() : nullptr, true) &&
                                 (!mailbox.name || mailbox.name->find_first_of("\r\n") == std::string::npos)
                           : mailbox.nameAcceptable();
  if (!nameOk) return EMAIL_ERR_INVALID_NAME;
  if (!mailbox.addressAcceptable()) return EMAIL_ERR_INVALID_ADDRESS;
  return EMAIL_SUCCESS;
}

// A template because the same choice is made among lists of mailboxes and lists of groups. The
// result points at one of the caller's own lists, and is null for an unknown type.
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
int32_t buildGroup(const char* name, std::vector<AddressPair>&& members, int32_t showMembers, bool utf8,
                   ComposedGroup& group) {
  if (name == nullptr || members.empty()) return EMAIL_ERR_INVALID_PARAMETER;
  // As a mailbox's name: the group name stands on the address line, where
  // not even a fold may break it.
  if (!textAccepted(name, utf8) || std::strpbrk(name, "\r\n") != nullptr) return EMAIL_ERR_INVALID_NAME;
  // Trimming comes before the emptiness test, so a name of nothing but spaces is refused too.
  group.name = std::string(trimmedSpaces(name));
  if (group.name.empty()) return EMAIL_ERR_INVALID_NAME;
  // One bad member refuses the whole group, with the code of the first that fails. The members are
  // moved into the group only after this loop, and callers drop the group on failure.
  for (const AddressPair& member : members) {
    if (const int32_t code = mailboxCode(member, utf8); code != EMAIL_SUCCESS) return code;
  }
  group.members = std::move(members);
  group.showMembers = showMembers;
  return EMAIL_SUCCESS;
}

}  // namespace

bool ComposedMessage::addAuthor(const char* address, const char* name) {
  return guardedOperation(*this, [&] {
    AddressPair mailbox = pairOf(address, name);
    if (const int32_t code = mailboxCode(mailbox, utf8Allowed()); code != EMAIL_SUCCESS)
      return fail(*this, code);
    authors.push_back(std::move(mailbox));
    return true;
  });
}

bool ComposedMessage::setSender(const char* address, const char* name) {
  // The old sender goes before any check: a null address thus removes it, whatever the name, and a
  // refused address leaves the message without a sender.
  sender = AddressPair();
  if (address == nullptr) return true;
  return guardedOperation(*this, [&] {
    AddressPair mailbox = pairOf(address, name);
    if (const int32_t code = mailboxCode(mailbox, utf8Allowed()); code != EMAIL_SUCCESS)
      return fail(*this, code);
    sender = std::move(mailbox);
    return true;
  });
}

bool ComposedMessage::addReplyTo(const char* address, const char* name) {
  return guardedOperation(*this, [&] {
    AddressPair mailbox = pairOf(address, name);
    if (const int32_t code = mailboxCode(mailbox, utf8Allowed()); code != EMAIL_SUCCESS)
      return fail(*this, code);
    replyTo.push_back(std::move(mailbox));
    return true;
  });
}

bool ComposedMessage::addReplyToGroup(const char* groupName, std::vector<AddressPair> members,
                                      int32_t showMembers) {
  return guardedOperation(*this, [&] {
    ComposedGroup group;
    if (const int32_t code = buildGroup(groupName, std::move(members), showMembers, utf8Allowed(), group);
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
    if (const int32_t code = mailboxCode(mailbox, utf8Allowed()); code != EMAIL_SUCCESS)
      return fail(*this, code);
    // The type is looked at after the mailbox, so a call with both a bad address and an unknown
    // type reports the address.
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
    if (const int32_t code = buildGroup(groupName, std::move(members), showMembers, utf8Allowed(), group);
        code != EMAIL_SUCCESS) {
      return fail(*this, code);
    }
    // As in addRecipient, the type is judged last, here after the name and all members.
    std::vector<ComposedGroup>* list = listOfType(type, toGroups, ccGroups, bccGroups);
    if (list == nullptr) return fail(*this, EMAIL_ERR_INVALID_PARAMETER);
    list->push_back(std::move(group));
    return true;
  });
}

bool ComposedMessage::setSubject(const char* text) {
  // Emptied first, so null removes the subject and a refused text does not leave the previous one
  // in place.
  subject.clear();
  if (text == nullptr) return true;
  return guardedOperation(*this, [&] {
    if (!textAccepted(text, utf8Allowed())) return fail(*this, EMAIL_ERR_INVALID_VALUE);
    subject = text;
    return true;
  });
}

bool ComposedMessage::addHeader(const char* name, const char* value) {
  return guardedOperation(*this, [&] {
    if (!rfc822::isFieldName(name)) return fail(*this, EMAIL_ERR_INVALID_HEADER_NAME);
    // The writer produces these headers from the message's own fields; letting them in here could
    // put the same header into the message twice.
    if (isManagedHeader(name)) return fail(*this, EMAIL_ERR_INVALID_PARAMETER);
    if (!textAccepted(value, utf8Allowed())) return fail(*this, EMAIL_ERR_INVALID_VALUE);
    headers.push_back(HeaderField{name, value != nullptr ? value : ""});
    return true;
  });
}

namespace {

// Carries the results of checkTextPart. The charset may already be filled in when a later check
// fails, so read it only after EMAIL_SUCCESS.
struct TextPart {
  std::string charset;
  int32_t encoding = 0;
};

// The checks of a body text in the order setBody runs them; the charset form
// and final encoding, or the failing code. With utf8, a UTF-8 text that asks
// for 7bit gets quoted-printable, and one without a charset gets UTF-8.
int32_t checkTextPart(const char* text, const char* charset, int32_t encoding, bool utf8, TextPart& part) {
  // True only for valid UTF-8 with something beyond 7-bit in it; plain ASCII text keeps the
  // ordinary rules even with the option on.
  const bool utf8Text = utf8 && text != nullptr && !rfc822::isSevenBit(text) && isValidUtf8(text);
  if (encoding == ENCODING_7BIT && !isSevenBitBody(text)) {
    // A text can fail isSevenBitBody and still not be UTF-8 text in this sense; it is then refused
    // even when the option is set.
    if (!utf8Text) return EMAIL_ERR_NOT_7BIT;
    encoding = ENCODING_QUOTED_PRINTABLE;
  }
  // Only a default: a charset given by the caller replaces it, for UTF-8 text as well.
  part.charset = utf8Text ? "UTF-8" : "US-ASCII";
  if (charset != nullptr) {
    std::optional<std::string> form = parameterForm(charset);
    if (!form) return EMAIL_ERR_INVALID_CHARSET;
    part.charset = std::move(*form);
  }
  // Must come before the range check, which judges the final encoding. The automatic choice is
  // 7-bit or base64; quoted-printable is used only when asked for or in place of 7-bit above.
  if (encoding == ENCODING_AUTO) encoding = isSevenBitBody(text) ? ENCODING_7BIT : ENCODING_BASE64;
  if (encoding < ENCODING_7BIT || encoding > ENCODING_QUOTED_PRINTABLE) return EMAIL_ERR_INVALID_PARAMETER;
  part.encoding = encoding;
  return EMAIL_SUCCESS;
}

}  // namespace

bool ComposedMessage::setBody(const char* text, const char* subtype, const char* charset, int32_t encoding) {
  // Swapping with a fresh buffer releases the old text's storage, which clear() may keep. This and
  // the emptying of entities happen before the checks, so a refused call still loses both.
  TextBuffer().swap(bodyText);
  entities.clear();
  return guardedOperation(*this, [&] {
    // checkTextPart tests this as well, but only after the subtype. Testing here makes the 7-bit
    // error win over a bad subtype when UTF-8 is off; with UTF-8 on, the subtype is reported
    // first.
    if (encoding == ENCODING_7BIT && !isSevenBitBody(text) && !utf8Allowed()) {
      return fail(*this, EMAIL_ERR_NOT_7BIT);
    }
    if (subtype != nullptr && !rfc822::isMimeToken(subtype)) return fail(*this, EMAIL_ERR_INVALID_SUBTYPE);
    TextPart part;
    if (const int32_t code = checkTextPart(text, charset, encoding, utf8Allowed(), part);
        code != EMAIL_SUCCESS)
      return fail(*this, code);
    // The copy is made before any field is assigned, so if it throws, subtype, charset and
    // encoding have not been half replaced.
    TextBuffer newText = textCopy(text);
    bodySubtype = subtype != nullptr ? subtype : "plain";
    bodyCharset = std::move(part.charset);
    bodyEncoding = part.encoding;
    bodyText = std::move(newText);
    return true;
  });
}

bool ComposedMessage::setAlternativeBody(const char* html, const char* charset, int32_t encoding) {
  TextBuffer().swap(alternativeHtml);
  // Runs before the null test, so removing the alternative also empties the free entities.
  entities.clear();
  if (html == nullptr) return true;
  return guardedOperation(*this, [&] {
    TextPart part;
    if (const int32_t code = checkTextPart(html, charset, encoding, utf8Allowed(), part);
        code != EMAIL_SUCCESS)
      return fail(*this, code);
    alternativeHtml = textCopy(html);
    alternativeCharset = std::move(part.charset);
    alternativeEncoding = part.encoding;
    return true;
  });
}

bool ComposedMessage::setComposeOptions(uint32_t options) {
  // One unknown bit refuses the whole call and leaves the current options in force.
  if ((options & ~uint32_t{COMPOSE_OPTION_UTF8}) != 0) return fail(*this, EMAIL_ERR_INVALID_PARAMETER);
  // Replaces the earlier options rather than adding to them. Texts already stored are not checked
  // again, so set the option before passing in UTF-8 text.
  composeOptions = options;
  return true;
}

// Each bit is handled on its own, so flags can be combined. The sender, subject, body, HTML
// alternative and options are not touched by any of them.
void ComposedMessage::clearContents(uint32_t flags) {
  if (flags & CLEAR_AUTHORS) authors.clear();
  if (flags & CLEAR_REPLY_TO) {
    // Mailboxes and groups are kept in separate lists but cleared together, here and for the
    // recipients.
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
