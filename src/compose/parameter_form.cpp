/*
 * Tries a value bare, then in double quotes, and refuses it when neither form passes the check.
 */
#include "compose/parameter_form.h"

#include "core/rfc822_checks.h"

namespace kvo {

std::optional<std::string> parameterForm(const char* value) {
  if (value == nullptr) return std::nullopt;
  if (rfc822::isParameterValue(value)) return std::string(value);
  // Nothing inside is escaped here.
  std::string quoted = std::string("\"") + value + '"';
  if (rfc822::isParameterValue(quoted)) return quoted;
  return std::nullopt;
}

}  // namespace kvo
