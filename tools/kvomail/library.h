#pragma once
// Thin C++ helpers over the public C interface: handles that free themselves, the string output
// convention, mailbox lists.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvo_email.h"

namespace kvomail {

// A message or entity handle, freed with Kvo_EmailFreeMessage.
class Message {
 public:
  Message() = default;
  ~Message() { reset(); }
  Message(Message&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Message& operator=(Message&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  MessageHandle* get() const { return handle_; }
  // For the functions that hand out a new handle.
  MessageHandle** out() {
    reset();
    return &handle_;
  }
  void reset() {
    if (handle_ != nullptr) Kvo_EmailFreeMessage(&handle_);
  }

 private:
  MessageHandle* handle_ = nullptr;
};

// Loads a message file into a parsed message. Returns kExitOk, or the exit status after reporting
// why the file could not be loaded.
int loadMessageFile(std::string_view command, const std::string& path, Message& out);

// Runs a getter under the string output convention: a first call with a local buffer, a second
// with the size the library asked for. An absent value and an empty one both read as "": the
// interface reports them alike.
int32_t readString(const std::function<int32_t(char*, int32_t*)>& get, std::string& out);

// Shorthands for the getters used most.
std::string headerValue(MessageHandle* message, const char* name, int32_t occurrence = 0);
std::string contentType(MessageHandle* entity);  // "type/subtype", or "" without a Content-Type
// The disposition's file name in UTF-8 (RFC 2231 and encoded words read), cleaned; or "".
std::string attachmentFileName(MessageHandle* entity);
// That name, or else the Content-Type "name" in UTF-8, as mailers that predate dispositions send it.
std::string partFileName(MessageHandle* entity);
uint64_t decodedSize(MessageHandle* entity);
// The decoded body in UTF-8 for a text part (bytes in a charset the library cannot convert are
// kept as they are); the decoded bytes for any other part.
std::string decodedText(MessageHandle* entity);
// The bytes a parsed message was made from, as read.
std::string rawMessageText(MessageHandle* message);
// A header value with its encoded words decoded, in UTF-8.
std::string decodedHeader(const std::string& value);

struct Mailbox {
  std::string address;
  std::string name;
  bool hasName = false;
};

// One entry of an address field: a mailbox, or a group with its members.
struct AddressEntry {
  bool isGroup = false;
  Mailbox mailbox;
  std::string groupName;
  std::vector<Mailbox> members;
};

// The mailboxes of a field (MAILBOX_FIELD_*), then its groups (fields that have groups).
int32_t readAddressField(MessageHandle* message, int32_t field, std::vector<AddressEntry>& out);

// "Name <address>", with the name quoted when it holds characters that need it.
std::string formatMailbox(const Mailbox& mailbox);
std::string formatAddressEntries(const std::vector<AddressEntry>& entries);

}  // namespace kvomail
