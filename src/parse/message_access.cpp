/*
 * Answers queries on a parsed message: mailboxes and groups by field number, the date, the
 * preferred body, and copies of its entities. Bad field numbers and indexes are recorded through
 * fail before the call returns false or null. Entity copies share their body text with the source,
 * and the part positions found for a body are kept in that text's caches, so counting parts and
 * then fetching them one by one uses the same list.
 */
#include "parse/message_access.h"

#include <new>
#include <string>

#include "core/date_field.h"
#include "core/date_text.h"
#include "core/field_text.h"
#include "core/last_error.h"
#include "core/lexical_scan.h"
#include "kvo_email.h"
#include "parse/content_type_field.h"
#include "parse/disposition_field.h"
#include "parse/received_text.h"

namespace kvo {

namespace {

bool validField(int32_t field) { return field >= kFirstMailboxField && field <= kLastMailboxField; }
bool showsGroups(int32_t field) { return field >= kFirstGroupField && field <= kLastMailboxField; }

const AddressList& listOf(const ParsedMessage& message, int32_t field) {
  // The cast checks nothing, so callers test the field first. Field 1 becomes enumerator value 0
  // and field 6 becomes 5.
  return message.addressList(static_cast<AddressField>(field - kFirstMailboxField));
}

// The subtype a format asks for, or none (then the last body is taken).
std::optional<std::string_view> wantedSubtype(int32_t format, const char* customSubtype) {
  // Widened before subtracting, since the lowest int32_t minus 1 would overflow. Format 5 gives 4
  // and so shares the custom case with BODY_FORMAT_CUSTOM.
  const int64_t index = format == BODY_FORMAT_CUSTOM ? 4 : int64_t{format} - 1;
  switch (index) {
    case 0:
      return "plain";
    case 1:
      return "html";
    case 2:
      return "enriched";
    case 4:
      if (customSubtype != nullptr) return customSubtype;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Where the parts of an entity the caller holds lie in its body text, which
// stays as it is. Found once per body and kept with it, for every holder, so
// that a walk over the parts reads the body once, and each part is a view
// of the same bytes.
const std::vector<PartSpan>& partSpansOf(const MimeEntity& entity) {
  // The function returns a reference, so the answer for an entity without a body must outlive the
  // call.
  static const std::vector<PartSpan> none;
  if (!entity.bodyText) return none;
  // Out of memory is no reason to find no parts: the caller is told.
  return entity.bodyText.caches().parts.get([&] {
    const auto delimiter = MultipartEntity::delimiterOf(entity, true);
    // Without a delimiter the result is an empty list, which entityPartCount reports as 0 parts.
    return delimiter ? MultipartEntity::findParts(entity.bodyText, *delimiter) : std::vector<PartSpan>();
  });
}

// The copy handed to a caller: its own header list, the text shared.
std::unique_ptr<MimeEntity> copyOfEntity(const MimeEntity& source) {
  // Members are copied by name: one that is not listed here keeps its default in the copy.
  auto copy = std::make_unique<MimeEntity>();
  copy->rawText = source.rawText;
  copy->headers = source.headers;
  copy->bodyText = source.bodyText;
  copy->lastError = source.lastError;
  return copy;
}

}  // namespace

bool mailboxCount(ParsedMessage& message, int32_t field, bool withMembers, int32_t& count) {
  if (!validField(field)) return fail(message, EMAIL_ERR_INVALID_PARAMETER);
  const AddressList& list = listOf(message, field);
  count = list.mailboxCount();
  if (withMembers && showsGroups(field)) {
    // Two top-level To mailboxes and one group of three count as 5 with members and as 2 without.
    for (const AddressGroup& group : list.groups) count += group.memberCount();
  }
  return true;
}

const AddressPair* mailboxAt(ParsedMessage& message, int32_t field, bool withMembers, int32_t index) {
  if (!validField(field) || index < 0) {
    fail(message, EMAIL_ERR_INVALID_PARAMETER);
    return nullptr;
  }
  const AddressList& list = listOf(message, field);
  if (index < list.mailboxCount()) return &list.mailboxAt(index);
  if (withMembers && showsGroups(field)) {
    // The index left after the top-level mailboxes walks through the groups. With 2 top-level
    // mailboxes and groups of 3 and 2, index 5 leaves 3, passes the first group and gives the
    // first member of the second. The order must match mailboxCount, so that every index below its
    // count is found.
    int32_t rest = index - list.mailboxCount();
    for (const AddressGroup& group : list.groups) {
      if (rest < group.memberCount()) return &group.members[static_cast<size_t>(rest)];
      rest -= group.memberCount();
    }
  }
  fail(message, EMAIL_ERR_INVALID_PARAMETER);
  return nullptr;
}

bool groupCount(ParsedMessage& message, int32_t field, int32_t& count) {
  if (!showsGroups(field)) return fail(message, EMAIL_ERR_INVALID_PARAMETER);
  count = listOf(message, field).groupCount();
  return true;
}

const AddressGroup* groupAt(ParsedMessage& message, int32_t field, int32_t index) {
  // The field is tested first, so listOf is reached only with a number it can map.
  if (!showsGroups(field) || index < 0 || index >= listOf(message, field).groupCount()) {
    fail(message, EMAIL_ERR_INVALID_PARAMETER);
    return nullptr;
  }
  return &listOf(message, field).groups[static_cast<size_t>(index)];
}

OwnedString subjectText(const MimeEntity& message) {
  const auto value = message.headerValue("Subject");
  if (!value) return std::nullopt;
  std::string subject(*value);
  rfc822::unfold(subject);
  return subject;
}

bool messageDateText(ParsedMessage& message, int32_t flags, OwnedString& text) {
  text.reset();
  const auto value = message.headerValue("Date");
  // A missing Date is no failure: the result is true with text absent, so callers must check both.
  if (!value) return true;
  DateField date;
  date.text.emplace(*value);
  if (!date.read()) return fail(message, EMAIL_ERR_FAILED);
  DateTextForm form;
  // The long-name flags work in reverse, each switching a short form off. Flags 0 gives short
  // names without seconds or zone; 10 gives a long weekday with seconds.
  form.shortWeekday = (flags & kLongWeekday) == 0;
  form.shortMonth = (flags & kLongMonth) == 0;
  form.seconds = (flags & kWithSeconds) != 0;
  form.milliseconds = false;
  form.zone = (flags & kWithZone) != 0;
  text = (flags & kDateOnly) != 0 ? dateText(date.value, form) : dateTimeText(date.value, form);
  if (!text) return fail(message, EMAIL_ERR_FAILED);
  return true;
}

const MimeEntity* chosenBody(const ParsedMessage& message, int32_t format, const char* customSubtype) {
  if (message.bodyIndexes.empty()) return nullptr;
  if (const auto wanted = wantedSubtype(format, customSubtype)) {
    for (int32_t index : message.bodyIndexes) {
      const MimeEntity& body = message.parts[static_cast<size_t>(index)];
      const OwnedString subtype = bodySubtype(body);
      // The dereference relies on bodySubtype filling in "plain", which also lets a body without a
      // Content-Type match the plain format.
      if (lexical::equalsIgnoringCase(*subtype, *wanted)) return &body;
    }
  }
  // The empty check at the top keeps back() valid.
  return &message.parts[static_cast<size_t>(message.bodyIndexes.back())];
}

OwnedString bodySubtype(const MimeEntity& body) {
  // A value without a slash, such as "text", leaves the subtype absent and so also counts as
  // "plain".
  OwnedString subtype = readContentType(body).subtype;
  if (!subtype) subtype = "plain";
  return subtype;
}

OwnedString bodyCharset(const MimeEntity& body) {
  const ContentTypeField field = readContentType(body);
  if (const auto charset = field.parameterValue("charset")) return std::string(*charset);
  return "us-ascii";
}

OwnedString attachmentFileName(const MimeEntity& entity) {
  DispositionField field(entity.headerValue("Content-Disposition"));
  field.parse();
  // Cleaning comes before the lookup, and both take the first "filename", so "a/b.txt" is returned
  // as "a_b.txt". Only this local copy of the header changes.
  field.cleanFileName();
  const auto name = field.parameterValue("filename");
  if (!name) return std::nullopt;
  return std::string(*name);
}

std::unique_ptr<MimeEntity> attachmentCopy(ParsedMessage& message, int32_t index) {
  const MimeEntity* entity = message.attachmentAt(index);
  return entity != nullptr ? copyOfEntity(*entity) : nullptr;
}

std::unique_ptr<ParsedMessage> encapsulatedMessage(ParsedMessage& message, int32_t index) {
  const MimeEntity* entity = message.encapsulatedAt(index);
  if (entity == nullptr) return nullptr;
  auto enclosed = std::make_unique<ParsedMessage>();
  // An enclosed part without a body still gives a message, parsed with no text set; null means
  // only that encapsulatedAt found no entity.
  if (entity->bodyText) {
    enclosed->receivedText = enclosedReceivedText(message, entity->bodyText);
    enclosed->receivedInCrLfForm = message.receivedInCrLfForm;
    // The text has to be in place before parse is called below. It is shared with the enclosing
    // part's body.
    enclosed->shareRawText(entity->bodyText);
  }
  enclosed->parse(true);
  return enclosed;
}

int32_t entityPartCount(const MimeEntity& entity) { return static_cast<int32_t>(partSpansOf(entity).size()); }

std::unique_ptr<MimeEntity> messageEntityCopy(ParsedMessage& message, int32_t index) {
  const MimeEntity* entity = message.entityAt(index);
  return entity != nullptr ? copyOfEntity(*entity) : nullptr;
}

std::unique_ptr<MimeEntity> entityPartCopy(MimeEntity& entity, int32_t index) {
  const std::vector<PartSpan>& spans = partSpansOf(entity);
  // An entity that does not split has an empty list, so even index 0 fails here. The negative test
  // guards the cast, which would turn -1 into a huge number.
  if (index < 0 || static_cast<size_t>(index) >= spans.size()) {
    fail(entity, EMAIL_ERR_INVALID_PARAMETER);
    return nullptr;
  }
  // Start and length count from the beginning of the body text, the same text that sub cuts from.
  const PartSpan span = spans[static_cast<size_t>(index)];
  return std::make_unique<MimeEntity>(MimeEntity::splitFrom(entity.bodyText.sub(span.start, span.length)));
}

}  // namespace kvo
