#pragma once
// One header of an entity, as the parser and the composed message keep it.
#include "core/owned_string.h"

namespace kvo {

struct HeaderField {
  TextBuffer name;   // field name as written, spaces at both ends removed
  TextBuffer value;  // field body after the colon (one leading space dropped); folding kept

  friend bool operator==(const HeaderField&, const HeaderField&) = default;
};

}  // namespace kvo
