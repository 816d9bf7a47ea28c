#include "parse/disposition_field.h"

#include "parse/lexical_scan.h"

namespace kvo {

bool DispositionField::parse() {
  type.reset();
  parameters.clear();
  if (!text) return false;
  lexical::normalise(*text);
  const std::string_view value = *text;
  if (value.empty()) return false;
  const size_t semicolon = lexical::findOutsideQuotes(value, ';');
  if (semicolon == 0) return false;
  type.emplace(value.substr(0, semicolon));
  trimFinalSpaces(*type);
  if (semicolon != std::string_view::npos) readParameterList(value.substr(semicolon));
  return true;
}

}  // namespace kvo
