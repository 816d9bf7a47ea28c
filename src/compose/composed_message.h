#pragma once
// The writable message behind a handle of kind 1: everything a caller puts
// into a message before it is written, each piece checked when it comes in.
//
// Its methods live in five files, by what they do:
//   composed_message.cpp       mailboxes, groups, subject, headers, body, clearing
//   composed_content.cpp       attachments, enclosed messages, free MIME entities
//   envelope.cpp               the SMTP envelope: sender and recipients
//   message_writer.cpp         writing the message text (writeMessage, clearOutput)
//   composed_message_file.cpp  saving the text to a file
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compose/composed_attachment.h"
#include "compose/composed_entity.h"
#include "compose/composed_group.h"
#include "compose/planned_text.h"
#include "compose/writer_inputs.h"
#include "core/address_pair.h"
#include "core/header_field.h"
#include "core/owned_string.h"
#include "kvo_email.h"
#include "parse/parsed_message.h"

namespace kvo {

class ComposedMessage {
 public:
  std::vector<AddressPair> authors;
  AddressPair sender;  // no address: no Sender header
  std::vector<AddressPair> replyTo;
  std::vector<ComposedGroup> replyToGroups;
  std::vector<AddressPair> to;
  std::vector<AddressPair> cc;
  std::vector<AddressPair> bcc;
  std::vector<ComposedGroup> toGroups;
  std::vector<ComposedGroup> ccGroups;
  std::vector<ComposedGroup> bccGroups;
  TextBuffer subject;                // empty: no Subject header
  std::vector<HeaderField> headers;  // extra headers, in the order added
  TextBuffer bodyText;               // empty: no body
  TextBuffer bodySubtype;            // "plain", "html", ...
  TextBuffer bodyCharset;            // a token or a quoted string
  int32_t bodyEncoding = 0;          // ENCODING_7BIT to ENCODING_QUOTED_PRINTABLE once a body is set
  // An HTML alternative to the body (empty: none), written with the body in
  // a multipart/alternative; excluded by free entities as the body is.
  TextBuffer alternativeHtml;
  TextBuffer alternativeCharset;    // a token or a quoted string
  int32_t alternativeEncoding = 0;  // as bodyEncoding
  uint32_t composeOptions = 0;      // COMPOSE_OPTION_* bits
  std::vector<ComposedAttachment> attachments;
  std::vector<ParsedMessage> encapsulated;  // deep copies of the messages to enclose
  // Free MIME entities; they exclude the body, attachments and enclosed messages.
  std::vector<ComposedEntity> entities;
  TextBuffer outputText;  // the text of the last run of the writer
  int32_t lastError = 1;

  // Each operation returns false after storing the reason in lastError; a
  // success leaves lastError as it was. Strings may be null where the
  // checks allow it; they are copied.

  // Addresses and groups.
  bool addAuthor(const char* address, const char* name);
  bool setSender(const char* address, const char* name);
  bool addReplyTo(const char* address, const char* name);
  bool addReplyToGroup(const char* groupName, std::vector<AddressPair> members, int32_t showMembers);
  bool addRecipient(const char* address, const char* name, int32_t type);
  bool addRecipientsGroup(const char* groupName, std::vector<AddressPair> members, int32_t type,
                          int32_t showMembers);

  // Texts.
  bool setSubject(const char* text);
  bool addHeader(const char* name, const char* value);
  bool setBody(const char* text, const char* subtype, const char* charset, int32_t encoding);
  // An HTML alternative to the body; null html removes it. Checks as setBody.
  bool setAlternativeBody(const char* html, const char* charset, int32_t encoding);
  // COMPOSE_OPTION_UTF8: names, group names, the subject, header values,
  // attachment display names and descriptions may be UTF-8, which the writer
  // encodes (RFC 2047, RFC 2231). -14 for bits not known.
  bool setComposeOptions(uint32_t options);
  bool utf8Allowed() const { return (composeOptions & COMPOSE_OPTION_UTF8) != 0; }
  // Empties the lists named by CLEAR_* bits; other bits are ignored.
  void clearContents(uint32_t flags);

  // Attachments, enclosed messages and free entities. A body, attachments and
  // enclosed messages on one side and free entities on the other exclude each
  // other: adding to one side first empties the other.
  bool addAttachment(const char* path, int32_t encoding, const char* displayName, const char* description);
  // The same with a media type "type/subtype" (null: application/octet-stream);
  // -18 when it is not two MIME tokens around a slash.
  bool addAttachment(const char* path, int32_t encoding, const char* displayName, const char* description,
                     const char* contentType);
  bool addEncapsulatedMessage(const ParsedMessage& message);
  bool addMimeEntity(const char* text, const char* subtype, const char* charset, int32_t encoding,
                     const char* fileName, const char* description, int32_t alternative);
  bool addMimeEntityHeader(int32_t index, const char* name, const char* value);
  int32_t entityCount() const { return static_cast<int32_t>(entities.size()); }

  // The writer. Send mode (saveMode false) refuses a message without author,
  // with several authors and no sender, or without recipient, and writes Date
  // and Message-ID; save mode does neither. On success outputText holds the
  // whole text; on failure it is empty.
  bool writeMessage(bool saveMode);
  bool writeMessage(bool saveMode, const WriterInputs& inputs);
  // The same run laid out as a plan that is read out in chunks (the plan
  // refers to the message's contents, which must not change meanwhile).
  bool planMessage(bool saveMode, PlannedText& plan);
  bool planMessage(bool saveMode, const WriterInputs& inputs, PlannedText& plan);
  const char* outputTextPointer() const { return outputText.empty() ? nullptr : outputText.c_str(); }
  void clearOutput();
  // Writes the message in save mode to a new file (replacing an existing one
  // only with overwrite); outputText is empty afterwards.
  bool saveToFile(const char* fileName, bool overwrite);
  // What Kvo_EmailSaveMessage does with a composed message: mark it unsent
  // with one more "X-Unsent: 1" header, which stays, then saveToFile.
  bool saveAsUnsent(const char* fileName, bool overwrite);
  // The text saveAsUnsent would write now, without keeping its X-Unsent
  // header; outputText is empty afterwards.
  bool unsentText(std::string& text);

  // The envelope. Recipients are the To, Cc and Bcc mailboxes, then the
  // members of the To, Cc and Bcc groups, whether the header shows them or not.
  const AddressPair* authorAt(int32_t index) const;
  int32_t envelopeRecipientCount() const;
  const AddressPair* envelopeRecipient(int32_t index) const;
  // The addresses for MAIL FROM and RCPT TO: trimmed of spaces and without
  // the angle brackets a caller may have given them. The sender is the first
  // author's address, empty when there is no author (the null reverse path).
  std::string envelopeSenderAddress() const;
  // Absent when there is no such recipient or it has no address.
  std::optional<std::string_view> envelopeRecipientAddress(int32_t index) const;
};

// An address as the SMTP envelope carries it (without "<" and ">").
std::string_view envelopeAddressOf(std::string_view address);

}  // namespace kvo
