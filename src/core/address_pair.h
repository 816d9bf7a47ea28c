#pragma once
// A mailbox: its address (local part, at sign, domain) and its display name,
// either of which may be absent.
#include <utility>

#include "core/owned_string.h"

namespace kvo {

struct AddressPair {
  OwnedString address;
  OwnedString name;

  AddressPair() = default;
  // Null gives an absent field.
  AddressPair(const char* addressText, const char* nameText)
      : address(ownedFrom(addressText)), name(ownedFrom(nameText)) {}
  AddressPair(OwnedString addressText, OwnedString nameText)
      : address(std::move(addressText)), name(std::move(nameText)) {}

  // Present, passes the text check, holds no CR or LF, and has exactly one at
  // sign, neither first nor last. Nothing else about the address is examined.
  bool addressAcceptable() const;
  // Absent, or passes the text check.
  bool nameAcceptable() const;

  friend bool operator==(const AddressPair&, const AddressPair&) = default;
};

}  // namespace kvo
