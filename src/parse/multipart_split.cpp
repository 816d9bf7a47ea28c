// MultipartEntity: splitting a multipart body into its parts.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "core/ascii.h"
#include "core/last_error.h"
#include "core/lexical_scan.h"
#include "kvo_email.h"
#include "parse/content_type_field.h"
#include "parse/mime_entity.h"

namespace kvo {

namespace {

enum class Delimiter { None, Ordinary, Close };

// What the text at q holds: the delimiter (as a prefix, any case), and
// whether "--" follows it.
Delimiter matchDelimiter(std::string_view body, size_t q, std::string_view delimiter) {
  if (q >= body.size() || body.size() - q < delimiter.size()) return Delimiter::None;
  if (!lexical::equalsIgnoringCase(body.substr(q, delimiter.size()), delimiter)) return Delimiter::None;
  const size_t after = q + delimiter.size();
  if (body.size() - after >= 2 && body[after] == '-' && body[after + 1] == '-') return Delimiter::Close;
  return Delimiter::Ordinary;
}

// Whether a comes before b once both are lower-cased (ASCII).
bool lessIgnoringCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(lowerAscii(x)) < static_cast<unsigned char>(lowerAscii(y));
  });
}

bool opensLineWithHyphens(std::string_view body, size_t i) {
  return body[i] == '\r' && body[i + 1] == '\n' && body[i + 2] == '-' && body[i + 3] == '-';
}

// The next CR at or after from (the size of body when there is none): only a
// CR can open a delimiter line, and memchr finds it far faster than a loop.
size_t nextLineEnd(std::string_view body, size_t from) {
  if (from >= body.size()) return body.size();
  const void* cr = std::memchr(body.data() + from, '\r', body.size() - from);
  return cr != nullptr ? static_cast<size_t>(static_cast<const char*>(cr) - body.data()) : body.size();
}

}  // namespace

const MimeEntity* MultipartEntity::partAt(int32_t index) {
  if (index < 0 || index >= partCount()) {
    fail(*this, EMAIL_ERR_INVALID_PARAMETER);
    return nullptr;
  }
  return &parts[static_cast<size_t>(index)];
}

std::optional<std::string> MultipartEntity::delimiterOf(const MimeEntity& entity, bool strictly) {
  if (!entity.hasEncoding("7bit") && !entity.hasEncoding("8bit") && !entity.hasEncoding("binary")) {
    return std::nullopt;
  }
  const ContentTypeField contentType = readContentType(entity, strictly);
  if (!contentType.type || !lexical::equalsIgnoringCase(*contentType.type, "multipart")) return std::nullopt;
  const auto boundary = contentType.parameterValue("boundary");
  if (!boundary) return std::nullopt;
  std::string delimiter = "--";
  delimiter += *boundary;
  trimFinalSpaces(delimiter);
  return delimiter;
}

std::vector<PartSpan> MultipartEntity::findParts(std::string_view body, std::string_view delimiter) {
  std::vector<PartSpan> spans;
  const size_t length = body.size();
  // Every index is looked at about once: the scan resumes where a part ends.
  size_t i = 0;
  while (length > 3 && i < length - 3) {
    size_t candidate;
    if (i == 0 && body[0] == '-' && body[1] == '-') {
      candidate = 0;
    } else if (opensLineWithHyphens(body, i)) {
      candidate = i + 2;
    } else {
      i = nextLineEnd(body, i + 1);
      continue;
    }
    const Delimiter found = matchDelimiter(body, candidate, delimiter);
    if (found == Delimiter::Close) break;
    if (found == Delimiter::None) {
      ++i;
      continue;
    }
    // The rest of the delimiter line is not looked at.
    const size_t lineEnd = body.find("\r\n", i + 2);
    if (lineEnd == std::string_view::npos) break;
    const size_t start = lineEnd + 2;
    if (start >= length) break;
    size_t end = length;
    for (size_t k = nextLineEnd(body, start); k + 3 < length; k = nextLineEnd(body, k + 1)) {
      if (opensLineWithHyphens(body, k) && matchDelimiter(body, k + 2, delimiter) != Delimiter::None) {
        end = k;
        break;
      }
    }
    spans.push_back(PartSpan{start, end - start});
    i = end;
  }
  return spans;
}

namespace {

// The store's "--" lines whose rest begins with the boundary hold every
// delimiter candidate of body: their positions within it, in order. None
// when the boundary could span a line, or when many different lines begin
// with it (then the plain scan is as good).
std::optional<std::vector<size_t>> delimiterCandidates(const SharedText& body, std::string_view delimiter) {
  constexpr size_t kMostLineKinds = 16;
  if (delimiter.size() < 3 || delimiter.find('\r') != std::string_view::npos) return std::nullopt;
  const std::string_view view = *body;
  const std::string_view key = delimiter.substr(2);
  const std::vector<DashLine>& lines = body.store().dashLines();
  auto prefixOrder = [&](const DashLine& line) {
    const std::string_view rest = line.rest.substr(0, key.size());
    return lexical::equalsIgnoringCase(rest, key) ? 0 : (lessIgnoringCase(rest, key) ? -1 : 1);
  };
  const auto lo =
      std::partition_point(lines.begin(), lines.end(), [&](const DashLine& l) { return prefixOrder(l) < 0; });
  const auto hi =
      std::partition_point(lo, lines.end(), [&](const DashLine& l) { return prefixOrder(l) == 0; });
  const size_t begin = body.offset();
  const size_t end = begin + view.size();
  std::vector<size_t> candidates;
  if (view.size() >= 2 && view[0] == '-' && view[1] == '-') candidates.push_back(0);
  size_t kinds = 0;
  for (auto group = lo; group != hi; ++kinds) {
    if (kinds == kMostLineKinds) return std::nullopt;
    const auto groupEnd = std::partition_point(
        group, hi, [&](const DashLine& l) { return lexical::equalsIgnoringCase(l.rest, group->rest); });
    auto at =
        std::partition_point(group, groupEnd, [&](const DashLine& l) { return l.position < begin + 2; });
    for (; at != groupEnd && at->position < end; ++at) candidates.push_back(at->position - begin);
    group = groupEnd;
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  return candidates;
}

// The scan of findParts(view), visiting only the candidates: a part runs
// from after its delimiter line to the CR LF before the next delimiter that
// starts at or after it.
std::vector<PartSpan> partsAtCandidates(std::string_view view, std::string_view delimiter,
                                        const std::vector<size_t>& candidates) {
  const size_t length = view.size();
  std::vector<std::pair<size_t, Delimiter>> matches;
  for (size_t q : candidates) {
    if (length <= 3 || (q != 0 && q + 1 >= length)) continue;
    const Delimiter found = matchDelimiter(view, q, delimiter);
    if (found != Delimiter::None) matches.emplace_back(q, found);
  }
  std::vector<PartSpan> spans;
  size_t next = 0;
  while (next < matches.size()) {
    const auto [q, kind] = matches[next];
    if (kind == Delimiter::Close) break;
    const size_t lineEnd = view.find("\r\n", q == 0 ? 2 : q);
    if (lineEnd == std::string_view::npos) break;
    const size_t start = lineEnd + 2;
    if (start >= length) break;
    ++next;
    while (next < matches.size() && matches[next].first < start + 2) ++next;
    const size_t partEnd = next < matches.size() ? matches[next].first - 2 : length;
    spans.push_back(PartSpan{start, partEnd - start});
  }
  return spans;
}

}  // namespace

std::vector<PartSpan> MultipartEntity::findParts(const SharedText& body, std::string_view delimiter) {
  // A body with few delimiter lines is split without reading its bytes.
  const auto candidates = delimiterCandidates(body, delimiter);
  if (!candidates) return findParts(std::string_view(*body), delimiter);
  return partsAtCandidates(*body, delimiter, *candidates);
}

bool MultipartEntity::cutParts(const SharedText& body, std::string_view delimiter) {
  try {
    const std::vector<PartSpan> spans = findParts(body, delimiter);
    parts.reserve(parts.size() + spans.size());
    for (const PartSpan& span : spans)
      parts.push_back(MimeEntity::splitFrom(body.sub(span.start, span.length)));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool MultipartEntity::splitIntoParts(bool splitRawFirst) {
  parts.clear();
  bodyWasSplit = false;
  if (splitRawFirst) splitRawText(false);
  const auto delimiter = delimiterOf(*this);
  if (!delimiter) return fail(*this, EMAIL_ERR_FAILED);
  bodyWasSplit = true;
  if (!bodyText) return true;
  const bool ok = cutParts(bodyText, *delimiter);
  discardBody();
  return ok ? true : fail(*this, EMAIL_ERR_NO_MEMORY);
}

}  // namespace kvo
