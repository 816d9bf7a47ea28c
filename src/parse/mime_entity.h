#pragma once
// The MIME entity model: one entity (headers and undecoded body) and an
// entity whose multipart body is split into parts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/header_field.h"
#include "core/once_value.h"
#include "core/owned_string.h"
#include "parse/shared_text.h"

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

// Where each distinct header name stands in an entity's header list, built
// once on the first lookup of an entity with many headers, so that reading
// header i, occurrence k does not rescan the list. It describes the list it
// was built from (its address and size) and is not used for any other; code
// that changes a parsed entity's headers in place calls resetHeaderIndex().
struct HeaderIndex {
  const HeaderField* list = nullptr;
  size_t listSize = 0;
  std::vector<std::vector<uint32_t>> names;  // per distinct name, in first-appearance order: its positions
  std::vector<int32_t> slots;                // open addressing over names (-1: free)
};

// The index as an entity member: a copy or an assigned entity starts
// without one and builds its own.
class HeaderIndexCache {
 public:
  HeaderIndexCache() = default;
  HeaderIndexCache(const HeaderIndexCache&) noexcept {}
  HeaderIndexCache& operator=(const HeaderIndexCache&) noexcept {
    index_.reset();
    return *this;
  }
  ~HeaderIndexCache() = default;
  template <class Make>
  const HeaderIndex& get(Make&& make) const {
    return index_.get(std::forward<Make>(make));
  }
  void reset() const noexcept { index_.reset(); }
  // Not part of an entity's value.
  friend bool operator==(const HeaderIndexCache&, const HeaderIndexCache&) { return true; }

 private:
  OnceValue<HeaderIndex> index_;
};

class MimeEntity {
 public:
  SharedText rawText;                // unparsed entity text; absent once split
  std::vector<HeaderField> headers;  // header list in text order
  SharedText bodyText;               // undecoded body as it stood after the empty line (shared, immutable)
  int32_t lastError = 1;             // last failure code (1 until something fails)

  MimeEntity() = default;
  // An entity holding a copy of raw (absent gives an empty entity).
  explicit MimeEntity(std::optional<std::string_view> raw);
  // An entity taking over raw without copying it.
  explicit MimeEntity(std::string&& raw);
  // An entity whose raw text is raw, shared.
  explicit MimeEntity(const SharedText& raw);

  // Replaces the raw text by a copy; -1 in lastError when memory runs out.
  bool setRawText(std::optional<std::string_view> text);
  // Replaces the raw text by text itself (moved, so it cannot fail).
  void takeRawText(std::string&& text);
  // Replaces the raw text by a shared text.
  void shareRawText(const SharedText& text);

  // Consumes the raw text into headers and body; with headersOnly the body is
  // dropped. Headers and body are emptied first.
  void splitRawText(bool headersOnly);
  // The entity that raw splits into, as splitRawText would make it, built
  // straight from the text: only the body is copied, never the whole text.
  static MimeEntity splitFrom(std::string_view raw);
  // The same over shared text: the body is a view of raw's bytes, no copy.
  static MimeEntity splitFrom(const SharedText& raw);

  // The value of the occurrence-th header named name (case-insensitive,
  // counted from 0; a negative occurrence counts as its absolute value).
  std::optional<std::string_view> headerValue(std::string_view name, int32_t occurrence = 0) const;
  int32_t headerCount() const { return static_cast<int32_t>(headers.size()); }
  // The number of distinct header names (letter case aside).
  size_t distinctNameCount() const;
  // The index-th distinct name in first-appearance order, spelled as first
  // written, with the value of its occurrence-th header (none when there are
  // not that many). Absent name past the end.
  std::optional<std::string_view> distinctName(size_t index) const;
  std::optional<std::string_view> distinctValue(size_t index, int32_t occurrence) const;
  // Forgets the header index (after the header list was changed in place).
  void resetHeaderIndex() const { headerIndex_.reset(); }

  // Whether the transfer encoding is name (no header counts as "7bit").
  bool hasEncoding(std::string_view name) const;
  // True when the encoding is none of 7bit, 8bit, binary, quoted-printable, base64.
  bool hasUnrecognisedEncoding() const;
  ContentClass contentClass() const;
  DispositionClass dispositionClass() const;

  void discardBody() { bodyText.reset(); }

 private:
  // Reads the header lines of raw into headers; gives where the body starts,
  // or npos when there is no body.
  size_t readHeadersOf(std::string_view raw);
  // The index of the current header list, or null when the list is short
  // enough to scan (or the index was built for another list).
  const HeaderIndex* headerIndex() const;

  HeaderIndexCache headerIndex_;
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
  // The same spans for a shared body, found from its store's delimiter
  // lines when it can be: a walk down a deeply nested message then reads
  // its bytes once, not once per level.
  static std::vector<PartSpan> findParts(const SharedText& body, std::string_view delimiter);

  int32_t partCount() const { return static_cast<int32_t>(parts.size()); }
  // The part at index, or null with -14 in lastError.
  const MimeEntity* partAt(int32_t index);

 protected:
  // Appends the parts of body to parts; false when memory ran out.
  bool cutParts(const SharedText& body, std::string_view delimiter);
};

}  // namespace kvo
