#include "parse/message_text.h"

#include "parse/content_type_field.h"

namespace kvo {

namespace {

size_t headersSize(const std::vector<HeaderField>& headers) {
  size_t size = 0;
  for (const HeaderField& field : headers) size += field.name.size() + field.value.size() + 4;
  return size;
}

void appendHeaders(const std::vector<HeaderField>& headers, std::string& out) {
  for (const HeaderField& field : headers) {
    out += field.name;
    out += ": ";
    out += field.value;
    out += "\r\n";
  }
}

size_t bodySize(const MimeEntity& entity) { return entity.bodyText ? entity.bodyText->size() : 0; }

}  // namespace

TextBuffer reserialise(const MultipartEntity& message) {
  const std::vector<MimeEntity>& parts = message.parts;
  // A body that was split is written as a multipart body even with a single
  // part, so that reading the text again gives the same structure.
  const bool asMultipart = parts.size() > 1 || (parts.size() == 1 && message.bodyWasSplit);
  std::string boundary;
  if (asMultipart) {
    // The body was split at this boundary, so it is there; losing it to a
    // failed allocation would write delimiters without it.
    const ContentTypeField contentType = readContentType(message, true);
    if (auto value = contentType.parameterValue("boundary")) boundary = *value;
    trimFinalSpaces(boundary);
  }

  // Sized once, so that writing a large message copies each byte once.
  size_t size = headersSize(message.headers) + 2;
  if (asMultipart) {
    size += MIME_PREAMBLE_NOTE.size() + boundary.size() + 8;
    for (const MimeEntity& part : parts)
      size += boundary.size() + 6 + headersSize(part.headers) + 2 + bodySize(part);
  } else if (!parts.empty()) {
    size += bodySize(parts.front());
  }
  std::string text;
  text.reserve(size);

  appendHeaders(message.headers, text);
  text += "\r\n";
  if (parts.empty()) return text;
  if (!asMultipart) {
    if (parts.front().bodyText) text += *parts.front().bodyText;
    return text;
  }
  text += MIME_PREAMBLE_NOTE;
  for (const MimeEntity& part : parts) {
    text += "\r\n--";
    text += boundary;
    text += "\r\n";
    appendHeaders(part.headers, text);
    text += "\r\n";
    if (part.bodyText) text += *part.bodyText;
  }
  text += "\r\n--";
  text += boundary;
  text += "--\r\n";
  return text;
}

}  // namespace kvo
