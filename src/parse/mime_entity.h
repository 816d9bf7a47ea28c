#pragma once
// The MIME entity model: one entity (headers and undecoded body) and an
// entity whose multipart body is split into parts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/owned_string.h"
#include "parse/decoded_body.h"
#include "core/header_field.h"

namespace kvo {

// What an entity's first Content-Type says it holds.
enum class ContentClass : int32_t {
  None = 1,         // CONTENT_CLASS_NONE: no Content-Type header
  Unparsed = 2,     // CONTENT_CLASS_UNPARSED: header present, no type read from it
  Text = 3,         // CONTENT_CLASS_TEXT: "text"
  Media = 4,        // CONTENT_CLASS_MEDIA: "image", "audio", "video", "application"
  Message = 5,      // CONTENT_CLASS_MESSAGE: "message"
  Multipart = 6,    // CONTENT_CLASS_MULTIPART: "multipart", subtype other than the two below
  Alternative = 7,  // CONTENT_CLASS_ALTERNATIVE: "multipart/alternative"
  Digest = 8,       // CONTENT_CLASS_DIGEST: "multipart/digest"
  Other = 9,        // CONTENT_CLASS_OTHER: any other type
};

// What an entity's first Content-Disposition says.
enum class DispositionClass : int32_t {
  None = 1,        // DISPOSITION_CLASS_NONE: no Content-Disposition header
  Unparsed = 2,    // DISPOSITION_CLASS_UNPARSED: header present, no type read
  Inline = 3,      // DISPOSITION_CLASS_INLINE: "inline"
  Attachment = 4,  // DISPOSITION_CLASS_ATTACHMENT: "attachment"
  Other = 5,       // DISPOSITION_CLASS_OTHER: any other type
};

class MimeEntity {
 public:
  OwnedString rawText;               // unparsed entity text; absent once split
  std::vector<HeaderField> headers;  // header list in text order
  OwnedString bodyText;              // undecoded body as it stood after the empty line
  int32_t lastError = 1;             // last failure code (1 until something fails)
  DecodedBodyCache decodedBody;      // bodyText decoded, kept by its readers (decoded_body.h)
  DecodedBodyCache utf8Body;         // the same converted to UTF-8, for a text part
  PartSpanCache partSpans;           // where the parts of a multipart bodyText lie (decoded_body.h)

  MimeEntity() = default;
  // An entity holding a copy of raw (absent gives an empty entity).
  explicit MimeEntity(std::optional<std::string_view> raw);
  // An entity taking over raw without copying it.
  explicit MimeEntity(std::string&& raw);

  // Replaces the raw text by a copy; -1 in lastError when memory runs out.
  bool setRawText(std::optional<std::string_view> text);
  // Replaces the raw text by text itself (moved, so it cannot fail).
  void takeRawText(std::string&& text);

  // Consumes the raw text into headers and body; with headersOnly the body is
  // dropped. Headers and body are emptied first.
  void splitRawText(bool headersOnly);
  // The entity that raw splits into, as splitRawText would make it, built
  // straight from the text: only the body is copied, never the whole text.
  static MimeEntity splitFrom(std::string_view raw);

  // The value of the occurrence-th header named name (case-insensitive,
  // counted from 0; a negative occurrence counts as its absolute value).
  std::optional<std::string_view> headerValue(std::string_view name, int32_t occurrence = 0) const;
  int32_t headerCount() const { return static_cast<int32_t>(headers.size()); }

  // Whether the transfer encoding is name (no header counts as "7bit").
  bool hasEncoding(std::string_view name) const;
  // True when the encoding is none of 7bit, 8bit, binary, quoted-printable, base64.
  bool hasUnrecognisedEncoding() const;
  ContentClass contentClass() const;
  DispositionClass dispositionClass() const;

  void discardBody() {
    bodyText.reset();
    decodedBody.reset();
    utf8Body.reset();
    partSpans.reset();
  }

 private:
  // Reads the header lines of raw into headers; gives where the body starts,
  // or npos when there is no body.
  size_t readHeadersOf(std::string_view raw);
};

class MultipartEntity : public MimeEntity {
 public:
  std::vector<MimeEntity> parts;  // body parts in text order
  bool bodyWasSplit = false;      // the body was split into parts (even into one or none)

  MultipartEntity() = default;
  // A copy of entity with no parts (slices a derived entity on purpose).
  explicit MultipartEntity(const MimeEntity& entity) : MimeEntity(entity) {}
  explicit MultipartEntity(MimeEntity&& entity) : MimeEntity(std::move(entity)) {}

  // Splits the multipart body into parts (after the raw-text split when
  // splitRawFirst). Fails without change unless the entity is an unencoded
  // multipart with a boundary; the body text is consumed otherwise.
  bool splitIntoParts(bool splitRawFirst);

  // The delimiter ("--" and the boundary) when entity is an unencoded
  // multipart with a boundary, else none. With strictly, running out of
  // memory throws instead of reading as no boundary.
  static std::optional<std::string> delimiterOf(const MimeEntity& entity, bool strictly = false);
  // Where the parts of a multipart body with that delimiter lie, in text
  // order. One pass over body.
  static std::vector<PartSpan> findParts(std::string_view body, std::string_view delimiter);

  int32_t partCount() const { return static_cast<int32_t>(parts.size()); }
  // The part at index, or null with -14 in lastError.
  const MimeEntity* partAt(int32_t index);

 protected:
  // Appends the parts of body to parts; false when memory ran out.
  bool cutParts(std::string_view body, std::string_view delimiter);
};

}  // namespace kvo
