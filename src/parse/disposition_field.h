#pragma once
// A Content-Disposition value: disposition type and parameters.
#include "parse/field_parameter.h"

namespace kvo {

class DispositionField : public ParameterisedField {
 public:
  OwnedString type;  // disposition type as written; absent until read

  using ParameterisedField::ParameterisedField;

  // Fills type and parameters from the text; false when no type is read.
  bool parse();
};

}  // namespace kvo
