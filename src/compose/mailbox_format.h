#pragma once
// Mailboxes and groups as an address header writes them, folded so that a
// line stays within 78 characters where the pieces allow it.
#include <cstddef>
#include <string>
#include <string_view>

#include "compose/composed_group.h"
#include "core/address_pair.h"

namespace kvo {

inline constexpr size_t kFoldLimit = 78;

// A display name or group name as a header shows it: in double quotes, with
// each backslash and double quote inside escaped, unless it already begins
// with a double quote (the caller then gave it in quoted form).
std::string quotedName(std::string_view name);

// Append one mailbox or group to out. column is the number of characters on
// the current line before it; indent the length of the header's label
// ("To: " is 4), the width of the spaces that begin a continuation line.
// Each returns the column after what it appended.
size_t appendMailbox(std::string& out, const AddressPair& mailbox, size_t column, size_t indent);
size_t appendGroup(std::string& out, const ComposedGroup& group, size_t column, size_t indent);

}  // namespace kvo
