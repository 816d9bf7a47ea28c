/*
 * Reads a disposition word and its parameters through the base's shared reader.
 */
#include "parse/disposition_field.h"

#include "core/lexical_scan.h"

namespace kvo {

bool DispositionField::parse() {
  type.reset();
  parameters.clear();
  if (!text) return false;
  lexical::normalise(*text);
  return readWordAndParameters(*text, type);
}

}  // namespace kvo
