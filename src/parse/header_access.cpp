#include "parse/header_access.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ascii.h"
#include "core/base64.h"
#include "core/field_text.h"
#include "core/quoted_printable.h"
#include "parse/content_type_field.h"
#include "parse/disposition_field.h"
#include "core/lexical_scan.h"

namespace kvo {

namespace {

size_t caseBlindHash(std::string_view text) {
  // FNV-1a over the lower-cased bytes, in 64 bits also where size_t is 32.
  uint64_t hash = 14695981039346656037ULL;
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(lowerAscii(c))) * 1099511628211ULL;
  return static_cast<size_t>(hash ^ (hash >> 32));
}

// The names met so far, without regard to letter case: an open-addressed
// table sized once for the whole header list, so that no lookup allocates.
class NameSet {
 public:
  explicit NameSet(size_t names) : slots_(std::bit_ceil(2 * names + 1)) {}

  // True when name was not in the set before (it is now).
  bool insert(std::string_view name) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = caseBlindHash(name) & mask;; i = (i + 1) & mask) {
      if (slots_[i].data() == nullptr) {
        slots_[i] = name;
        ++size_;
        return true;
      }
      if (lexical::equalsIgnoringCase(slots_[i], name)) return false;
    }
  }
  size_t size() const { return size_; }

 private:
  std::vector<std::string_view> slots_;  // a null view marks a free slot
  size_t size_ = 0;
};

DispositionField readDisposition(const MimeEntity& entity) {
  DispositionField field(entity.headerValue("Content-Disposition"));
  field.parse();
  return field;
}

OwnedString owned(std::optional<std::string_view> value) {
  return value ? OwnedString(std::string(*value)) : std::nullopt;
}

}  // namespace

std::vector<std::string_view> distinctHeaderNames(const MimeEntity& entity) {
  std::vector<std::string_view> names;
  NameSet seen(entity.headers.size());
  for (const HeaderField& field : entity.headers) {
    if (seen.insert(field.name)) names.push_back(field.name);
  }
  return names;
}

std::optional<std::string_view> headerNameAt(const MimeEntity& entity, int32_t index) {
  const auto wanted = static_cast<size_t>(std::llabs(static_cast<long long>(index)));
  if (wanted >= entity.headers.size()) return std::nullopt;
  NameSet seen(entity.headers.size());
  for (const HeaderField& field : entity.headers) {
    if (!seen.insert(field.name)) continue;
    if (seen.size() == wanted + 1) return std::string_view(field.name);
  }
  return std::nullopt;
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
  const bool base64 = entity.hasEncoding("base64");
  if (!base64 && !entity.hasEncoding("quoted-printable")) return body;
  if (const std::string* kept = entity.decodedBody.find(body)) return *kept;
  return entity.decodedBody.keep(body, base64 ? decodeBase64(body) : decodeQuotedPrintable(body));
}

std::optional<std::string_view> decodedBodyText(const MimeEntity& entity) {
  if (!entity.bodyText) return std::nullopt;
  const std::string_view bytes = decodedBody(entity);
  const void* nul = bytes.empty() ? nullptr : std::memchr(bytes.data(), '\0', bytes.size());
  if (nul == nullptr) return bytes;
  return bytes.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - bytes.data()));
}

void releaseDecodedBody(const MimeEntity& entity) { entity.decodedBody.reset(); }

}  // namespace kvo
