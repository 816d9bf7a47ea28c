#include "parse/parsed_message.h"

#include <cstddef>
#include <new>

#include "core/last_error.h"
#include "kvo_email.h"

namespace kvo {

namespace {

bool isMultipartClass(ContentClass c) {
  return c == ContentClass::Multipart || c == ContentClass::Alternative || c == ContentClass::Digest;
}

bool dispositionMakesAttachment(const MimeEntity& entity) {
  const DispositionClass d = entity.dispositionClass();
  return d == DispositionClass::Attachment || d == DispositionClass::Other;
}

enum class Sorting { Body, Attachment, Encapsulated, FirstBody };

// Where part of a message of content class outer goes.
Sorting sortPart(const MimeEntity& part, ContentClass outer) {
  if (part.hasUnrecognisedEncoding()) return Sorting::Attachment;
  switch (part.contentClass()) {
    case ContentClass::None:
    case ContentClass::Unparsed:
      if (outer == ContentClass::Alternative) return Sorting::Body;
      if (outer == ContentClass::Digest) return Sorting::Encapsulated;
      return Sorting::FirstBody;
    case ContentClass::Text:
      return outer == ContentClass::Alternative ? Sorting::Body : Sorting::FirstBody;
    case ContentClass::Message:
      return Sorting::Encapsulated;
    default:
      return Sorting::Attachment;
  }
}

}  // namespace

const MimeEntity* ParsedMessage::bodyAt(int32_t index) {
  if (index < 0 || index >= bodyCount()) {
    fail(*this, EMAIL_ERR_INVALID_PARAMETER);
    return nullptr;
  }
  return entityAt(bodyIndexes[static_cast<size_t>(index)]);
}

const MimeEntity* ParsedMessage::attachmentAt(int32_t index) {
  if (index < 0 || index >= attachmentCount()) {
    fail(*this, EMAIL_ERR_INVALID_PARAMETER);
    return nullptr;
  }
  return entityAt(attachmentIndexes[static_cast<size_t>(index)]);
}

const MimeEntity* ParsedMessage::encapsulatedAt(int32_t index) {
  if (index < 0 || index >= encapsulatedCount()) {
    fail(*this, EMAIL_ERR_INVALID_PARAMETER);
    return nullptr;
  }
  return entityAt(encapsulatedIndexes[static_cast<size_t>(index)]);
}

void ParsedMessage::parse(bool splitRawFirst) {
  parts.clear();
  bodyWasSplit = false;
  bodyIndexes.clear();
  attachmentIndexes.clear();
  encapsulatedIndexes.clear();
  for (AddressList& list : addressLists) list.reset();
  if (splitRawFirst) splitRawText(false);
  readAddressLists();
  if (!bodyText) return;
  sortEntities();
  discardBody();
}

void ParsedMessage::readAddressLists() {
  for (size_t field = 0; field < addressLists.size(); ++field) {
    // A list that cannot be built stays empty; the rest of the message still reads.
    try {
      addressLists[field].setText(headerValue(kAddressHeaderNames[field]));
      addressLists[field].read();
    } catch (const std::bad_alloc&) {
      addressLists[field].reset();
    }
  }
}

void ParsedMessage::sortEntities() {
  const ContentClass ownClass = contentClass();
  if (!hasUnrecognisedEncoding() && !isMultipartClass(ownClass)) {
    appendWholeTo(listForWhole(ownClass));
  } else if (hasUnrecognisedEncoding() || !splitBody()) {
    // A failed split leaves the body whole for the attachment.
    appendWholeTo(attachmentIndexes);
  } else {
    bodyWasSplit = true;
    sortParts(ownClass);
  }
}

std::vector<int32_t>& ParsedMessage::listForWhole(ContentClass ownClass) {
  if (ownClass == ContentClass::Media || ownClass == ContentClass::Other) return attachmentIndexes;
  if (ownClass == ContentClass::Message) return encapsulatedIndexes;
  return dispositionMakesAttachment(*this) ? attachmentIndexes : bodyIndexes;
}

// The message's own entity, as entity 0. Its body moves over: the message
// drops its body text at the end of the parse anyway.
void ParsedMessage::appendWholeTo(std::vector<int32_t>& list) {
  try {
    MimeEntity whole;
    whole.headers = headers;
    whole.bodyText = std::move(bodyText);
    whole.lastError = lastError;
    parts.push_back(std::move(whole));
    list.push_back(0);
  } catch (const std::bad_alloc&) {
    parts.clear();
  }
}

// The parts are cut straight from the message's body.
bool ParsedMessage::splitBody() {
  const auto delimiter = delimiterOf(*this);
  if (!delimiter) return false;
  if (cutParts(*bodyText, *delimiter)) return true;
  parts.clear();
  return false;
}

// A part that cannot be sorted for lack of memory is dropped with the ones
// after it, so that every entity stands in exactly one list.
void ParsedMessage::sortParts(ContentClass ownClass) {
  size_t sorted = 0;
  try {
    for (; sorted < parts.size(); ++sorted) {
      const MimeEntity& part = parts[sorted];
      Sorting sorting = sortPart(part, ownClass);
      if (sorting == Sorting::FirstBody) {
        sorting =
            bodyIndexes.empty() && !dispositionMakesAttachment(part) ? Sorting::Body : Sorting::Attachment;
      }
      std::vector<int32_t>& list = sorting == Sorting::Body         ? bodyIndexes
                                   : sorting == Sorting::Attachment ? attachmentIndexes
                                                                    : encapsulatedIndexes;
      list.push_back(static_cast<int32_t>(sorted));
    }
  } catch (const std::bad_alloc&) {
    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(sorted), parts.end());
  }
}

}  // namespace kvo
