#include "parse/message_text.h"

#include "parse/content_type_field.h"

namespace kvo {

void reserialiseInto(const MultipartEntity& message, const TextPieceSink& sink) {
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
  auto headers = [&](const std::vector<HeaderField>& list) {
    for (const HeaderField& field : list) {
      sink(field.name, false);
      sink(": ", false);
      sink(field.value, false);
      sink("\r\n", false);
    }
  };
  auto body = [&](const MimeEntity& entity) {
    if (entity.bodyText) sink(*entity.bodyText, true);
  };

  headers(message.headers);
  sink("\r\n", false);
  if (parts.empty()) return;
  if (!asMultipart) {
    body(parts.front());
    return;
  }
  sink(MIME_PREAMBLE_NOTE, false);
  for (const MimeEntity& part : parts) {
    sink("\r\n--", false);
    sink(boundary, false);
    sink("\r\n", false);
    headers(part.headers);
    sink("\r\n", false);
    body(part);
  }
  sink("\r\n--", false);
  sink(boundary, false);
  sink("--\r\n", false);
}

size_t reserialisedSize(const MultipartEntity& message) {
  size_t size = 0;
  reserialiseInto(message, [&](std::string_view piece, bool) { size += piece.size(); });
  return size;
}

TextBuffer reserialise(const MultipartEntity& message) {
  // Sized once, so that writing a large message copies each byte once.
  std::string text;
  text.reserve(reserialisedSize(message));
  reserialiseInto(message, [&](std::string_view piece, bool) { text += piece; });
  return text;
}

}  // namespace kvo
