#pragma once
// A Content-Type value: type, subtype and parameters.
#include "parse/field_parameter.h"

namespace kvo {

class MimeEntity;

class ContentTypeField : public ParameterisedField {
 public:
  OwnedString type;     // media type as written; absent until read
  OwnedString subtype;  // subtype as written; absent until read

  using ParameterisedField::ParameterisedField;

  // Fills type, subtype and parameters from the text; false when the value
  // has no type or no subtype (whatever was read before stays).
  bool parse();
};

// The entity's first Content-Type, read. With strict, running out of memory
// throws instead of leaving a parameter out (ParameterisedField::strict).
ContentTypeField readContentType(const MimeEntity& entity, bool strict = false);

}  // namespace kvo
