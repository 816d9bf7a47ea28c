/*
 * Splits a normalised header value at the first slash outside quotes; the base class then reads
 * the subtype and parameter list from what follows it.
 */
#include "parse/content_type_field.h"

#include "core/lexical_scan.h"
#include "parse/mime_entity.h"

namespace kvo {

bool ContentTypeField::parse() {
  type.reset();
  subtype.reset();
  parameters.clear();
  if (!text) return false;
  lexical::normalise(*text);
  const std::string_view value = *text;
  if (value.empty()) return false;
  const size_t slash = lexical::findOutsideQuotes(value, '/');
  // A value of "/plain" has its slash at 0 and fails with type still absent.
  if (slash == std::string_view::npos || slash == 0) return false;
  type.emplace(value.substr(0, slash));
  trimFinalSpaces(*type);
  return readWordAndParameters(trimmedSpaces(value.substr(slash + 1)), subtype);
}

ContentTypeField readContentType(const MimeEntity& entity, bool strict) {
  ContentTypeField field(entity.headerValue("Content-Type"));
  field.strict = strict;
  field.parse();
  return field;
}

}  // namespace kvo
