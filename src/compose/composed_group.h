#pragma once
// A group of mailboxes as an address header shows it: a name and its members.
#include <cstdint>
#include <vector>

#include "core/address_pair.h"
#include "core/owned_string.h"

namespace kvo {

struct ComposedGroup {
  TextBuffer name;                   // trimmed of spaces, never empty
  std::vector<AddressPair> members;  // at least one
  // Zero writes the group as "name:;" and keeps its members out of the
  // header; they still receive the message.
  int32_t showMembers = 1;
};

}  // namespace kvo
