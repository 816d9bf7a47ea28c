#pragma once
// An RFC 822 address list read from one header value: the top-level
// mailboxes and the named groups with their members.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/address_pair.h"
#include "core/owned_string.h"

namespace kvo {

struct AddressGroup {
  TextBuffer name;                   // group name; empty (not absent) when unnamed
  std::vector<AddressPair> members;  // members in text order

  int32_t memberCount() const { return static_cast<int32_t>(members.size()); }
};

class AddressList {
 public:
  OwnedString text;                    // header value still to read; absent for no header
  std::vector<AddressPair> mailboxes;  // top-level mailboxes in text order
  std::vector<AddressGroup> groups;    // groups in text order

  // Replaces the text to read (absent for no header).
  void setText(std::optional<std::string_view> value);
  // Empties both lists, then fills them from the text; never fails.
  void read();
  // Empties text and lists.
  void reset();

  int32_t mailboxCount() const { return static_cast<int32_t>(mailboxes.size()); }
  int32_t groupCount() const { return static_cast<int32_t>(groups.size()); }
  // The queries below require indexes within the counts.
  const AddressPair& mailboxAt(int32_t index) const { return mailboxes[static_cast<size_t>(index)]; }
  const TextBuffer& groupNameAt(int32_t index) const { return groups[static_cast<size_t>(index)].name; }
  int32_t memberCountAt(int32_t group) const { return groups[static_cast<size_t>(group)].memberCount(); }
  const AddressPair& memberAt(int32_t group, int32_t member) const {
    return groups[static_cast<size_t>(group)].members[static_cast<size_t>(member)];
  }

 private:
  // Stores one item read from the text, a group's or a mailbox's.
  void take(std::string_view item, bool asGroup);
};

// One mailbox item as the list reader reads it (exposed for tests and for
// readers of a single mailbox).
AddressPair readMailbox(std::string_view item);

}  // namespace kvo
