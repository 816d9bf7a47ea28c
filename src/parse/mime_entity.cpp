#include "parse/mime_entity.h"

#include <cstdlib>
#include <new>

#include "core/last_error.h"
#include "kvo_email.h"
#include "parse/content_type_field.h"
#include "parse/disposition_field.h"
#include "core/lexical_scan.h"

namespace kvo {

namespace {

// The parser sees text only up to its first NUL, as a C caller would.
void cutAtNul(std::string& text) {
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
}

bool isFoldSpace(char c) { return c == ' ' || c == '\t'; }

// One header line (with its CR LF, when it has one) into the list.
void readHeaderLine(std::string_view line, std::vector<HeaderField>& headers) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return;
  const std::string_view name = trimmedSpaces(line.substr(0, colon));
  if (name.empty()) return;
  std::string_view value = line.substr(colon + 1);
  if (value.size() >= 2 && value.substr(value.size() - 2) == "\r\n") value.remove_suffix(2);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  headers.push_back(HeaderField{std::string(name), std::string(value)});
}

// Cuts the header text into lines (a CR LF followed by SP or TAB folds).
void readHeaderLines(std::string_view text, std::vector<HeaderField>& headers) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool lineEnd =
        text[i] == '\n' && i > 0 && text[i - 1] == '\r' && !(i + 1 < text.size() && isFoldSpace(text[i + 1]));
    if (lineEnd || i + 1 == text.size()) {
      readHeaderLine(text.substr(start, i + 1 - start), headers);
      start = i + 1;
    }
  }
}

}  // namespace

MimeEntity::MimeEntity(std::optional<std::string_view> raw) {
  if (raw) {
    rawText.emplace(*raw);
    cutAtNul(*rawText);
  }
}

MimeEntity::MimeEntity(std::string&& raw) { takeRawText(std::move(raw)); }

bool MimeEntity::setRawText(std::optional<std::string_view> text) {
  rawText.reset();
  if (!text) return true;
  try {
    rawText.emplace(*text);
  } catch (const std::bad_alloc&) {
    rawText.reset();
    return fail(*this, EMAIL_ERR_NO_MEMORY);
  }
  cutAtNul(*rawText);
  return true;
}

void MimeEntity::takeRawText(std::string&& text) {
  rawText.emplace(std::move(text));
  cutAtNul(*rawText);
}

size_t MimeEntity::readHeadersOf(std::string_view raw) {
  const size_t length = raw.size();
  if (length == 0) return std::string_view::npos;
  size_t p = raw.find_first_not_of(' ');
  if (p == std::string_view::npos) p = length;
  if (p + 1 < length && raw[p] == '\r' && raw[p + 1] == '\n') {
    return p + 2 < length ? p + 2 : std::string_view::npos;
  }
  const size_t blank = raw.find("\r\n\r\n");
  const size_t h = blank == std::string_view::npos ? length - 1 : blank + 1;
  if (h + 3 < length) {
    readHeaderLines(raw.substr(0, h + 1), headers);
    return h + 3;
  }
  readHeaderLines(raw, headers);
  return std::string_view::npos;
}

void MimeEntity::splitRawText(bool headersOnly) {
  discardBody();
  headers.clear();
  if (!rawText) return;
  std::string& raw = *rawText;
  const size_t bodyStart = readHeadersOf(raw);
  if (!headersOnly && bodyStart != std::string::npos) {
    // The body is the tail of the raw text: shift it down in place and hand
    // the same buffer over, so no second copy of a large body exists.
    raw.erase(0, bodyStart);
    bodyText.emplace(std::move(raw));
  }
  rawText.reset();
}

MimeEntity MimeEntity::splitFrom(std::string_view raw) {
  raw = raw.substr(0, raw.find('\0'));
  MimeEntity entity;
  const size_t bodyStart = entity.readHeadersOf(raw);
  if (bodyStart != std::string_view::npos) entity.bodyText.emplace(raw.substr(bodyStart));
  return entity;
}

std::optional<std::string_view> MimeEntity::headerValue(std::string_view name, int32_t occurrence) const {
  // The absolute value, without overflow for the most negative occurrence.
  int64_t wanted = std::llabs(static_cast<int64_t>(occurrence));
  for (const HeaderField& field : headers) {
    if (!lexical::equalsIgnoringCase(field.name, name)) continue;
    if (wanted-- == 0) return std::string_view(field.value);
  }
  return std::nullopt;
}

bool MimeEntity::hasEncoding(std::string_view name) const {
  const auto value = headerValue("Content-Transfer-Encoding");
  if (!value) return lexical::equalsIgnoringCase(name, "7bit");
  std::string encoding(*value);
  lexical::normalise(encoding);
  return lexical::equalsIgnoringCase(encoding, name);
}

bool MimeEntity::hasUnrecognisedEncoding() const {
  const auto value = headerValue("Content-Transfer-Encoding");
  if (!value) return false;  // no header reads as 7bit
  std::string encoding(*value);
  lexical::normalise(encoding);
  for (std::string_view known : {"7bit", "8bit", "binary", "quoted-printable", "base64"}) {
    if (lexical::equalsIgnoringCase(encoding, known)) return false;
  }
  return true;
}

ContentClass MimeEntity::contentClass() const {
  if (!headerValue("Content-Type")) return ContentClass::None;
  const ContentTypeField field = readContentType(*this);
  if (!field.type) return ContentClass::Unparsed;
  const std::string_view type = *field.type;
  auto is = [&](std::string_view wanted) { return lexical::equalsIgnoringCase(type, wanted); };
  if (is("text")) return ContentClass::Text;
  if (is("image") || is("audio") || is("video") || is("application")) return ContentClass::Media;
  if (is("message")) return ContentClass::Message;
  if (is("multipart")) {
    if (field.subtype && lexical::equalsIgnoringCase(*field.subtype, "alternative"))
      return ContentClass::Alternative;
    if (field.subtype && lexical::equalsIgnoringCase(*field.subtype, "digest")) return ContentClass::Digest;
    return ContentClass::Multipart;
  }
  return ContentClass::Other;
}

DispositionClass MimeEntity::dispositionClass() const {
  const auto value = headerValue("Content-Disposition");
  if (!value) return DispositionClass::None;
  DispositionField field(value);
  field.parse();
  if (!field.type) return DispositionClass::Unparsed;
  if (lexical::equalsIgnoringCase(*field.type, "inline")) return DispositionClass::Inline;
  if (lexical::equalsIgnoringCase(*field.type, "attachment")) return DispositionClass::Attachment;
  return DispositionClass::Other;
}

}  // namespace kvo
