// MultipartEntity: splitting a multipart body into its parts.
#include <cstring>
#include <new>

#include "core/last_error.h"
#include "kvo_email.h"
#include "parse/content_type_field.h"
#include "core/lexical_scan.h"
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

bool MultipartEntity::cutParts(std::string_view body, std::string_view delimiter) {
  try {
    const std::vector<PartSpan> spans = findParts(body, delimiter);
    parts.reserve(parts.size() + spans.size());
    for (const PartSpan& span : spans) parts.push_back(MimeEntity::splitFrom(body.substr(span.start, span.length)));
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
  const bool ok = cutParts(*bodyText, *delimiter);
  discardBody();
  return ok ? true : fail(*this, EMAIL_ERR_NO_MEMORY);
}

}  // namespace kvo
