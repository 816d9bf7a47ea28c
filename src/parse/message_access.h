#pragma once
// Reading a parsed message as a whole: its mailboxes and groups, date,
// subject, the body in a preferred format, attachments, enclosed messages,
// and the MIME entities of a message or of an entity.
//
// Operations that can fail return false with the reason in the message's
// (or entity's) lastError. Entities and messages handed out are deep copies.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/address_pair.h"
#include "core/owned_string.h"
#include "parse/address_list.h"
#include "parse/mime_entity.h"
#include "parse/parsed_message.h"

namespace kvo {

// Mailbox field selectors, as the interface numbers them.
inline constexpr int32_t kFirstMailboxField = 1;  // From
inline constexpr int32_t kLastMailboxField = 6;   // Bcc
// Reply-To, To, Cc and Bcc show their groups; From and Sender never do.
inline constexpr int32_t kFirstGroupField = 3;

// Mailboxes of a field: the top-level ones, plus the members of every group
// when withMembers is set and the field shows groups. -14 for a field outside
// 1 to 6.
bool mailboxCount(ParsedMessage& message, int32_t field, bool withMembers, int32_t& count);
// The index-th mailbox of that numbering: top-level mailboxes first, then the
// members group after group. -14 for a bad field or index.
const AddressPair* mailboxAt(ParsedMessage& message, int32_t field, bool withMembers, int32_t index);

// Groups of a field that shows groups (-14 for any other field).
bool groupCount(ParsedMessage& message, int32_t field, int32_t& count);
// -14 for a field that shows no groups or an index out of range.
const AddressGroup* groupAt(ParsedMessage& message, int32_t field, int32_t index);

// The first Subject, unfolded; nothing else changes (encoded words stay).
OwnedString subjectText(const MimeEntity& message);

// Kvo_EmailGetDate's flags.
inline constexpr int32_t kDateOnly = 1;
inline constexpr int32_t kLongWeekday = 2;
inline constexpr int32_t kLongMonth = 4;
inline constexpr int32_t kWithSeconds = 8;
inline constexpr int32_t kWithZone = 16;
// The first Date in the form the flags choose (absent without a Date). -5
// when it does not read or lacks a field the form needs.
bool messageDateText(ParsedMessage& message, int32_t flags, OwnedString& text);

// The body that a format (1 plain, 2 html, 3 enriched, 4 or 5 the custom
// subtype) chooses: the first body of that subtype, else the last body; null
// when the message has none.
const MimeEntity* chosenBody(const ParsedMessage& message, int32_t format, const char* customSubtype);
// A body's subtype as written, "plain" when it names none.
OwnedString bodySubtype(const MimeEntity& body);
// A body's charset as written, "us-ascii" when it names none.
OwnedString bodyCharset(const MimeEntity& body);

// The cleaned "filename" of the first Content-Disposition, or none.
OwnedString attachmentFileName(const MimeEntity& entity);

// A copy of the index-th attachment; -14 when out of range.
std::unique_ptr<MimeEntity> attachmentCopy(ParsedMessage& message, int32_t index);
// The index-th enclosed message, parsed from its part's body; -14 when out
// of range.
std::unique_ptr<ParsedMessage> encapsulatedMessage(ParsedMessage& message, int32_t index);

// The parts an entity splits into (0 when it is no multipart that splits).
int32_t entityPartCount(const MimeEntity& entity);
// A copy of the index-th entity of a message's entity list; -14 when out of range.
std::unique_ptr<MimeEntity> messageEntityCopy(ParsedMessage& message, int32_t index);
// A copy of the index-th part of an entity; -14 when out of range.
std::unique_ptr<MimeEntity> entityPartCopy(MimeEntity& entity, int32_t index);

}  // namespace kvo
