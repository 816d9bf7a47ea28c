/*
 * Turns the raw text of one entity into a header list and an undecoded body, then answers
 * questions about that list. Raw text is put in first by a constructor or setter, splitRawText
 * consumes it, and the lookups and classifications read only the resulting headers; the splitFrom
 * functions make a split entity in one step. Name lookups go through headerIndex, which supplies a
 * hash index for longer lists and null otherwise, and each caller then falls back to a plain scan
 * with the same answer. The index stores positions in the header list, so it has to be reset when
 * that list is refilled.
 */
#include "parse/mime_entity.h"

#include <bit>
#include <cstdlib>
#include <new>

#include "core/ascii.h"
#include "core/last_error.h"
#include "core/lexical_scan.h"
#include "kvo_email.h"
#include "parse/content_type_field.h"
#include "parse/disposition_field.h"

namespace kvo {

namespace {

// The parser sees text only up to its first NUL, as a C caller would.
void cutAtNul(std::string& text) {
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
}

// Entities with no more headers than this are scanned; an index would cost
// more than it saves.
constexpr size_t kIndexedHeaders = 8;

size_t caseBlindHash(std::string_view text) {
  // FNV-1a over the lower-cased bytes, in 64 bits also where size_t is 32.
  uint64_t hash = 14695981039346656037ULL;
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(lowerAscii(c))) * 1099511628211ULL;
  // The high half is folded in because callers mask off the low bits, and a 32-bit size_t would
  // otherwise drop it entirely.
  return static_cast<size_t>(hash ^ (hash >> 32));
}

// Open addressing with linear probing: a slot holds a number into names, or -1 when empty. Headers
// are visited in text order, so names is ordered by first appearance and each position list
// ascends, which distinctName and headerValue rely on.
HeaderIndex buildIndex(const std::vector<HeaderField>& headers) {
  HeaderIndex index;
  index.list = headers.data();
  index.listSize = headers.size();
  // A power of two, so that the mask can replace a modulo, and over twice the header count, so
  // that an empty slot always remains to end a probe. Nine headers give bit_ceil(19) = 32 slots.
  index.slots.assign(std::bit_ceil(2 * headers.size() + 1), -1);
  const size_t mask = index.slots.size() - 1;
  for (size_t position = 0; position < headers.size(); ++position) {
    const std::string_view name = headers[position].name;
    for (size_t i = caseBlindHash(name) & mask;; i = (i + 1) & mask) {
      int32_t& slot = index.slots[i];
      if (slot < 0) {
        slot = static_cast<int32_t>(index.names.size());
        index.names.push_back({static_cast<uint32_t>(position)});
        break;
      }
      std::vector<uint32_t>& same = index.names[static_cast<size_t>(slot)];
      if (lexical::equalsIgnoringCase(headers[same.front()].name, name)) {
        same.push_back(static_cast<uint32_t>(position));
        break;
      }
    }
  }
  return index;
}

// The positions of the headers named name, or null.
const std::vector<uint32_t>* positionsOf(const HeaderIndex& index, const std::vector<HeaderField>& headers,
                                         std::string_view name) {
  const size_t mask = index.slots.size() - 1;
  for (size_t i = caseBlindHash(name) & mask;; i = (i + 1) & mask) {
    const int32_t slot = index.slots[i];
    // An empty slot proves the name absent, because buildIndex would have put it there at the
    // latest.
    if (slot < 0) return nullptr;
    const std::vector<uint32_t>& same = index.names[static_cast<size_t>(slot)];
    if (lexical::equalsIgnoringCase(headers[same.front()].name, name)) return &same;
  }
}

// The absolute value, without overflow for the most negative occurrence.
uint64_t occurrenceIndex(int32_t occurrence) {
  // Widening comes before the absolute value: -2147483648 gives 2147483648, which an int32_t
  // cannot hold.
  return static_cast<uint64_t>(std::llabs(static_cast<int64_t>(occurrence)));
}

bool isFoldSpace(char c) { return c == ' ' || c == '\t'; }

// One header line (with its CR LF, when it has one) into the list.
void readHeaderLine(std::string_view line, std::vector<HeaderField>& headers) {
  const size_t colon = line.find(':');
  // A line without a colon, or with nothing before it, is dropped silently; this also disposes of
  // the empty line when readHeadersOf passes the whole text.
  if (colon == std::string_view::npos || colon == 0) return;
  const std::string_view name = trimmedSpaces(line.substr(0, colon));
  if (name.empty()) return;
  std::string_view value = line.substr(colon + 1);
  // Only the final CR LF goes; those inside a folded value stay, so the value keeps its folds when
  // written out again.
  if (value.size() >= 2 && value.substr(value.size() - 2) == "\r\n") value.remove_suffix(2);
  // Just one space is taken, the one appendHeaders puts back; a second space or a tab belongs to
  // the value.
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  headers.push_back(HeaderField{std::string(name), std::string(value)});
}

// Cuts the header text into lines (a CR LF followed by SP or TAB folds).
void readHeaderLines(std::string_view text, std::vector<HeaderField>& headers) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A bare LF does not end a line, nor does a CR LF whose next character is a space or tab.
    const bool lineEnd =
        text[i] == '\n' && i > 0 && text[i - 1] == '\r' && !(i + 1 < text.size() && isFoldSpace(text[i + 1]));
    // The last character closes a line too, so a final header without CR LF is still read.
    if (lineEnd || i + 1 == text.size()) {
      readHeaderLine(text.substr(start, i + 1 - start), headers);
      start = i + 1;
    }
  }
}

}  // namespace

MimeEntity::MimeEntity(std::optional<std::string_view> raw) {
  if (raw) {
    std::string copy(*raw);
    cutAtNul(copy);
    rawText = std::move(copy);
  }
}

MimeEntity::MimeEntity(std::string&& raw) { takeRawText(std::move(raw)); }

MimeEntity::MimeEntity(const SharedText& raw) { shareRawText(raw); }

// The old raw text goes first, so absent text or a failed copy leaves none behind. Headers and
// body from an earlier split stay until splitRawText runs.
bool MimeEntity::setRawText(std::optional<std::string_view> text) {
  rawText.reset();
  if (!text) return true;
  try {
    std::string copy(*text);
    cutAtNul(copy);
    rawText = std::move(copy);
  } catch (const std::bad_alloc&) {
    rawText.reset();
    return fail(*this, EMAIL_ERR_NO_MEMORY);
  }
  return true;
}

void MimeEntity::takeRawText(std::string&& text) {
  cutAtNul(text);
  rawText = std::move(text);
}

void MimeEntity::shareRawText(const SharedText& text) { rawText = text.uptoNul(); }

// Appends to headers, so the caller must start with an empty list. An empty line with no text
// after it counts as no body.
size_t MimeEntity::readHeadersOf(std::string_view raw) {
  const size_t length = raw.size();
  // Returning here also keeps length - 1 below from wrapping round.
  if (length == 0) return std::string_view::npos;
  size_t p = raw.find_first_not_of(' ');
  if (p == std::string_view::npos) p = length;
  // Text that opens with an empty line, even one preceded by spaces, has no headers; the body
  // follows directly.
  if (p + 1 < length && raw[p] == '\r' && raw[p + 1] == '\n') {
    return p + 2 < length ? p + 2 : std::string_view::npos;
  }
  const size_t blank = raw.find("\r\n\r\n");
  // h is the LF ending the last header line. In "A: b\r\n\r\nhi" blank is 4 and h is 5, so the
  // first 6 characters are headers and the body starts at 8. Without an empty line h + 3 passes
  // the end and everything is read as headers.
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
  resetHeaderIndex();
  if (!rawText) return;
  const size_t bodyStart = readHeadersOf(*rawText);
  // The body is a view of the raw text's bytes: no second copy of a large body.
  if (!headersOnly && bodyStart != std::string::npos) bodyText = rawText.sub(bodyStart);
  // Once the raw text is gone, a second call empties headers and body and finds nothing to read.
  rawText.reset();
}

MimeEntity MimeEntity::splitFrom(std::string_view raw) {
  raw = raw.substr(0, raw.find('\0'));
  MimeEntity entity;
  const size_t bodyStart = entity.readHeadersOf(raw);
  if (bodyStart != std::string_view::npos) entity.bodyText = SharedText::copyOf(raw.substr(bodyStart));
  return entity;
}

// Unlike the string_view form, this takes the body as a piece of raw through sub, as splitRawText
// does; cutParts uses it for each part.
MimeEntity MimeEntity::splitFrom(const SharedText& raw) {
  MimeEntity entity;
  const SharedText text = raw.uptoNul();
  if (!text) return entity;
  const size_t bodyStart = entity.readHeadersOf(*text);
  if (bodyStart != std::string_view::npos) entity.bodyText = text.sub(bodyStart);
  return entity;
}

const HeaderIndex* MimeEntity::headerIndex() const {
  if (headers.size() <= kIndexedHeaders) return nullptr;
  const HeaderIndex& index = headerIndex_.get([this] { return buildIndex(headers); });
  // An index built for a list that has since moved or changed length is refused, and the caller
  // scans instead. A name changed in place passes this check; a changed value does no harm, since
  // only positions are stored.
  if (index.list != headers.data() || index.listSize != headers.size()) return nullptr;
  return &index;
}

// The result views the header's own string, so it lasts only while the header list is unchanged.
std::optional<std::string_view> MimeEntity::headerValue(std::string_view name, int32_t occurrence) const {
  uint64_t wanted = occurrenceIndex(occurrence);
  if (const HeaderIndex* index = headerIndex()) {
    const std::vector<uint32_t>* positions = positionsOf(*index, headers, name);
    if (positions == nullptr || wanted >= positions->size()) return std::nullopt;
    return std::string_view(headers[(*positions)[static_cast<size_t>(wanted)]].value);
  }
  for (const HeaderField& field : headers) {
    if (!lexical::equalsIgnoringCase(field.name, name)) continue;
    // Counts down over matching headers only: occurrence -1 becomes 1, skips the first match and
    // returns the second.
    if (wanted-- == 0) return std::string_view(field.value);
  }
  return std::nullopt;
}

// The scan counts a header only if no earlier one has its name, at most 28 comparisons for eight
// headers.
size_t MimeEntity::distinctNameCount() const {
  if (const HeaderIndex* index = headerIndex()) return index->names.size();
  size_t count = 0;
  for (size_t i = 0; i < headers.size(); ++i) {
    bool seen = false;
    for (size_t j = 0; j < i && !seen; ++j)
      seen = lexical::equalsIgnoringCase(headers[j].name, headers[i].name);
    if (!seen) ++count;
  }
  return count;
}

// Names are numbered by first appearance and given in that first spelling: with Received, To,
// received, number 0 is "Received", 1 is "To" and 2 gives none.
std::optional<std::string_view> MimeEntity::distinctName(size_t wanted) const {
  if (const HeaderIndex* index = headerIndex()) {
    if (wanted >= index->names.size()) return std::nullopt;
    return std::string_view(headers[index->names[wanted].front()].name);
  }
  size_t count = 0;
  for (size_t i = 0; i < headers.size(); ++i) {
    bool seen = false;
    for (size_t j = 0; j < i && !seen; ++j)
      seen = lexical::equalsIgnoringCase(headers[j].name, headers[i].name);
    if (seen) continue;
    if (count++ == wanted) return std::string_view(headers[i].name);
  }
  return std::nullopt;
}

// index picks the name as distinctName numbers it, and occurrence picks among its headers as in
// headerValue.
std::optional<std::string_view> MimeEntity::distinctValue(size_t index, int32_t occurrence) const {
  if (const HeaderIndex* kept = headerIndex()) {
    if (index >= kept->names.size()) return std::nullopt;
    const std::vector<uint32_t>& positions = kept->names[index];
    const uint64_t wanted = occurrenceIndex(occurrence);
    if (wanted >= positions.size()) return std::nullopt;
    return std::string_view(headers[positions[static_cast<size_t>(wanted)]].value);
  }
  const auto name = distinctName(index);
  return name ? headerValue(*name, occurrence) : std::nullopt;
}

bool MimeEntity::hasEncoding(std::string_view name) const {
  const auto value = headerValue("Content-Transfer-Encoding");
  if (!value) return lexical::equalsIgnoringCase(name, "7bit");
  // Normalising leaves a value without comments, quotes, escapes, line
  // breaks or white space as it is, so such a value (nearly every one) is
  // compared without a copy; the readers ask this several times per body.
  if (value->find_first_of("()\"\\\r\n\t ") == std::string_view::npos) {
    return lexical::equalsIgnoringCase(*value, name);
  }
  // normalise edits its argument in place, and value is a view of the stored header, so it works
  // on a copy.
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
  // A header that is present but empty after normalising also ends up here, unlike a missing one.
  return true;
}

ContentClass MimeEntity::contentClass() const {
  // Checked apart from parsing, so that a missing header (None) can be told from one that yields
  // no type (Unparsed).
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
    // A multipart type without a subtype lands here as well.
    return ContentClass::Multipart;
  }
  return ContentClass::Other;
}

DispositionClass MimeEntity::dispositionClass() const {
  const auto value = headerValue("Content-Disposition");
  if (!value) return DispositionClass::None;
  DispositionField field(value);
  // The type is read only after parse; a header that yields none is reported as Unparsed rather
  // than None.
  field.parse();
  if (!field.type) return DispositionClass::Unparsed;
  if (lexical::equalsIgnoringCase(*field.type, "inline")) return DispositionClass::Inline;
  if (lexical::equalsIgnoringCase(*field.type, "attachment")) return DispositionClass::Attachment;
  return DispositionClass::Other;
}

}  // namespace kvo
