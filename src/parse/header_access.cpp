/*
 * Answers questions about one entity's headers and body. Content-Type and Content-Disposition are
 * read anew on each call, so their pieces come back as owned strings, while plain header lookups
 * return views into the entity. The body readers build on decodedBody, which keeps decoded bytes
 * in caches attached to the body text, and releaseDecodedBody empties those caches again.
 */
#include "parse/header_access.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ascii.h"
#include "core/base64.h"
#include "core/field_text.h"
#include "core/lexical_scan.h"
#include "core/quoted_printable.h"
#include "parse/content_type_field.h"
#include "parse/disposition_field.h"

namespace kvo {

namespace {

DispositionField readDisposition(const MimeEntity& entity) {
  DispositionField field(entity.headerValue("Content-Disposition"));
  field.parse();
  return field;
}

// Makes the copy while the field object that the view points into still lives; callers pass views
// into temporaries.
OwnedString owned(std::optional<std::string_view> value) {
  return value ? OwnedString(std::string(*value)) : std::nullopt;
}

}  // namespace

std::vector<std::string_view> distinctHeaderNames(const MimeEntity& entity) {
  std::vector<std::string_view> names;
  const size_t count = entity.distinctNameCount();
  names.reserve(count);
  for (size_t i = 0; i < count; ++i) names.push_back(*entity.distinctName(i));
  return names;
}

std::optional<std::string_view> headerNameAt(const MimeEntity& entity, int32_t index) {
  // Widened before llabs because the absolute value of the lowest int32_t, 2147483648, does not
  // fit an int32_t. Index -2 names the same header as 2.
  return entity.distinctName(static_cast<size_t>(std::llabs(static_cast<long long>(index))));
}

std::optional<std::string_view> headerValueAt(const MimeEntity& entity, int32_t index, int32_t occurrence) {
  return entity.distinctValue(static_cast<size_t>(std::llabs(static_cast<long long>(index))), occurrence);
}

OwnedString contentType(const MimeEntity& entity) { return readContentType(entity).type; }

OwnedString contentSubtype(const MimeEntity& entity) { return readContentType(entity).subtype; }

OwnedString contentParameter(const MimeEntity& entity, std::optional<std::string_view> name) {
  if (!name) return std::nullopt;
  return owned(readContentType(entity).parameterValue(name));
}

std::optional<std::string_view> contentDescription(const MimeEntity& entity) {
  return entity.headerValue("Content-Description");
}

OwnedString transferEncoding(const MimeEntity& entity) {
  OwnedString value = owned(entity.headerValue("Content-Transfer-Encoding"));
  if (value) rfc822::normaliseFieldText(*value);
  return value;
}

OwnedString dispositionType(const MimeEntity& entity) { return readDisposition(entity).type; }

OwnedString dispositionParameter(const MimeEntity& entity, std::optional<std::string_view> name) {
  if (!name) return std::nullopt;
  return owned(readDisposition(entity).parameterValue(name));
}

OwnedString contentId(const MimeEntity& entity) {
  OwnedString value = owned(entity.headerValue("Content-ID"));
  if (!value) return value;
  rfc822::removeComments(*value);
  rfc822::unfold(*value);
  return value;
}

void resolveContentIdEscapes(std::string& id) { rfc822::removeBackslashes(id); }

std::optional<std::string_view> rawBody(const MimeEntity& entity) {
  if (!entity.bodyText) return std::nullopt;
  return std::string_view(*entity.bodyText);
}

std::string_view decodedBody(const MimeEntity& entity) {
  if (!entity.bodyText) return {};
  const std::string_view body = *entity.bodyText;
  const BodyCaches& caches = entity.bodyText.caches();
  if (entity.hasEncoding("base64")) return caches.base64.get([&] { return decodeBase64(body); });
  if (entity.hasEncoding("quoted-printable")) {
    return caches.quotedPrintable.get([&] { return decodeQuotedPrintable(body); });
  }
  // Other encodings need no cache: the view is of the body text itself.
  return body;
}

size_t decodedBodySize(const MimeEntity& entity) {
  // Only base64 has a path that asks for the size alone; for the rest the size is that of the
  // bytes decodedBody returns.
  if (!entity.bodyText || !entity.hasEncoding("base64")) return decodedBody(entity).size();
  const BodyCaches& caches = entity.bodyText.caches();
  // Bytes already decoded give the size directly; otherwise the number is kept in a cache of its
  // own, apart from the bytes.
  if (const std::string* kept = caches.base64.find()) return kept->size();
  return caches.base64Size.get([&] { return decodedBase64Size(*entity.bodyText); });
}

bool copyDecodedBody(const MimeEntity& entity, void* buffer, size_t capacity) {
  if (buffer == nullptr) return false;
  // With no decoded bytes kept, base64 goes straight into the caller's buffer and no second copy
  // stays in the cache. An empty result or too small a buffer gives false before anything is
  // written, as on the path below.
  if (entity.bodyText && entity.hasEncoding("base64") && entity.bodyText.caches().base64.find() == nullptr) {
    const size_t size = decodedBodySize(entity);
    if (size == 0 || capacity < size) return false;
    // Room for the bytes alone, so that nothing of the caller's past them is touched.
    decodeBase64Into(*entity.bodyText, static_cast<char*>(buffer), size);
    return true;
  }
  const std::string_view bytes = decodedBody(entity);
  if (bytes.empty() || capacity < bytes.size()) return false;
  std::memcpy(buffer, bytes.data(), bytes.size());
  return true;
}

std::optional<std::string_view> decodedBodyText(const MimeEntity& entity) {
  if (!entity.bodyText) return std::nullopt;
  const std::string_view bytes = decodedBody(entity);
  // An empty view may hold a null pointer, which memchr must not be given even with length 0.
  const void* nul = bytes.empty() ? nullptr : std::memchr(bytes.data(), '\0', bytes.size());
  if (nul == nullptr) return bytes;
  // The bytes "ab", NUL, "cd" give "ab".
  return bytes.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - bytes.data()));
}

void releaseDecodedBody(const MimeEntity& entity) {
  // Bytes another holder of the same body may be reading stay.
  if (!entity.bodyText || !entity.bodyText.heldOnce()) return;
  // Views handed out by decodedBody into these caches end here. The kept base64 size is left, so a
  // later size request can still use it.
  entity.bodyText.caches().base64.reset();
  entity.bodyText.caches().quotedPrintable.reset();
}

}  // namespace kvo
