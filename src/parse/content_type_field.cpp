#include "parse/content_type_field.h"

#include "parse/lexical_scan.h"

namespace kvo {

bool ContentTypeField::parse() {
  type.reset();
  subtype.reset();
  parameters.clear();
  if (!text) return false;
  lexical::normalise(*text);
  std::string_view value = *text;
  if (value.empty()) return false;
  const size_t slash = lexical::findOutsideQuotes(value, '/');
  if (slash == std::string_view::npos || slash == 0) return false;
  type.emplace(value.substr(0, slash));
  trimFinalSpaces(*type);
  value = trimmedSpaces(value.substr(slash + 1));
  if (value.empty()) return false;
  const size_t semicolon = lexical::findOutsideQuotes(value, ';');
  if (semicolon == 0) return false;
  subtype.emplace(value.substr(0, semicolon));
  trimFinalSpaces(*subtype);
  if (semicolon != std::string_view::npos) readParameterList(value.substr(semicolon));
  return true;
}

}  // namespace kvo
