#include "core/address_pair.h"

#include <string>

#include "core/rfc822_checks.h"

namespace kvo {

bool AddressPair::addressAcceptable() const {
  if (!address || address->empty()) return false;
  const std::string& text = *address;
  if (!rfc822::passesTextCheck(text)) return false;
  // A line break would end the SMTP command that carries the address.
  if (text.find_first_of("\r\n") != std::string::npos) return false;
  const size_t at = text.find('@');
  return at != std::string::npos && at != 0 && at + 1 != text.size() &&
         text.find('@', at + 1) == std::string::npos;
}

// The writer puts a name inside quotes on the address line, where even a
// well-formed fold could end up as a bare line break once trimmed.
bool AddressPair::nameAcceptable() const {
  return !name || (rfc822::passesTextCheck(*name) && name->find_first_of("\r\n") == std::string::npos);
}

}  // namespace kvo
