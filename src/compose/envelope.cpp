// The SMTP envelope of a composed message: who it is from and whom it goes to.
#include <span>

#include "compose/composed_message.h"

namespace kvo {

// Trims, takes off one pair of angle brackets and trims again, so " < a@b > " gives "a@b" and "<>"
// gives an empty view. The result points into the argument and is valid only as long as that text.
std::string_view envelopeAddressOf(std::string_view address) {
  address = trimmedSpaces(address);
  if (address.size() >= 2 && address.front() == '<' && address.back() == '>') {
    address = trimmedSpaces(address.substr(1, address.size() - 2));
  }
  return address;
}

const AddressPair* ComposedMessage::authorAt(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= authors.size()) return nullptr;
  return &authors[static_cast<size_t>(index)];
}

// Group members count whether or not the group shows them in a header, and duplicates count each
// time.
int32_t ComposedMessage::envelopeRecipientCount() const {
  size_t count = to.size() + cc.size() + bcc.size();
  for (const auto* groups : {&toGroups, &ccGroups, &bccGroups}) {
    for (const ComposedGroup& group : *groups) count += group.members.size();
  }
  return static_cast<int32_t>(count);
}

// Takes the lists in turn, subtracting the size of each one passed: with two To and one Cc
// mailbox, index 2 becomes position 0 of cc. The order covers the same lists as
// envelopeRecipientCount, so each index below that count finds an entry.
const AddressPair* ComposedMessage::envelopeRecipient(int32_t index) const {
  if (index < 0) return nullptr;
  auto position = static_cast<size_t>(index);
  for (const auto* list : {&to, &cc, &bcc}) {
    if (position < list->size()) return &(*list)[position];
    position -= list->size();
  }
  for (const auto* groups : {&toGroups, &ccGroups, &bccGroups}) {
    for (const ComposedGroup& group : *groups) {
      if (position < group.members.size()) return &group.members[position];
      position -= group.members.size();
    }
  }
  return nullptr;
}

std::string ComposedMessage::envelopeSenderAddress() const {
  const AddressPair* author = authorAt(0);
  if (author == nullptr || !author->address) return std::string();
  return std::string(envelopeAddressOf(*author->address));
}

// Absent both for an index out of range and for a recipient without an address, so an absent
// result does not prove the end of the list.
std::optional<std::string_view> ComposedMessage::envelopeRecipientAddress(int32_t index) const {
  const AddressPair* recipient = envelopeRecipient(index);
  if (recipient == nullptr || !recipient->address) return std::nullopt;
  return envelopeAddressOf(*recipient->address);
}

}  // namespace kvo
