#pragma once
// A parsed message: its entities sorted into bodies, attachments and
// encapsulated messages, and its six address headers read.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "parse/address_list.h"
#include "parse/mime_entity.h"

namespace kvo {

// Positions in ParsedMessage::addressLists; the mailbox field selectors of the
// interface are these plus 1.
enum AddressField : int32_t {
  ADDRESS_FROM = 0,
  ADDRESS_SENDER = 1,
  ADDRESS_REPLY_TO = 2,
  ADDRESS_TO = 3,
  ADDRESS_CC = 4,
  ADDRESS_BCC = 5,
};

// The header names behind the address lists, in AddressField order.
inline constexpr std::array<std::string_view, 6> kAddressHeaderNames = {"From", "Sender", "Reply-To",
                                                                        "To",   "Cc",     "Bcc"};

// The entity list is MultipartEntity::parts.
class ParsedMessage : public MultipartEntity {
 public:
  std::vector<int32_t> bodyIndexes;          // entity-list positions of the bodies
  std::vector<int32_t> attachmentIndexes;    // entity-list positions of the attachments
  std::vector<int32_t> encapsulatedIndexes;  // entity-list positions of the enclosed messages
  std::array<AddressList, 6> addressLists;   // From, Sender, Reply-To, To, Cc, Bcc
  // The bytes the message was made from, as received or read (LF line ends
  // kept); copies share them, and for a CR LF text they are the very bytes
  // the headers and parts were read from. Absent for a message not made
  // from text.
  SharedText receivedText;
  bool readFromLfText = false;  // the text was read with its bare LFs taken as CR LF
  // receivedText holds the CR LF form of a text that had bare LF line ends
  // only, so that its bytes are kept once; receivedBytes gives the LF form.
  bool receivedInCrLfForm = false;

  ParsedMessage() = default;

  // Builds the lists from the headers and body (after the raw-text split when
  // splitRawFirst). Never fails; what cannot be read is left out. Consumes
  // the message's own body text.
  void parse(bool splitRawFirst);

  int32_t entityCount() const { return partCount(); }
  const MimeEntity* entityAt(int32_t index) { return partAt(index); }
  int32_t bodyCount() const { return static_cast<int32_t>(bodyIndexes.size()); }
  int32_t attachmentCount() const { return static_cast<int32_t>(attachmentIndexes.size()); }
  int32_t encapsulatedCount() const { return static_cast<int32_t>(encapsulatedIndexes.size()); }
  // The entity named by that position of the index list, or null with -14 in lastError.
  const MimeEntity* bodyAt(int32_t index);
  const MimeEntity* attachmentAt(int32_t index);
  const MimeEntity* encapsulatedAt(int32_t index);

  const AddressList& addressList(AddressField field) const {
    return addressLists[static_cast<size_t>(field)];
  }

 private:
  // The steps of parse.
  void readAddressLists();
  void sortEntities();
  std::vector<int32_t>& listForWhole(ContentClass ownClass);
  void appendWholeTo(std::vector<int32_t>& list);
  bool splitBody();
  void sortParts(ContentClass ownClass);
};

}  // namespace kvo
