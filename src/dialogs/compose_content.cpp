/*
 * Moves a message's editable parts into box texts and attachment rows, and back. On the way in,
 * attachments and enclosed messages are written to temporary files, and the rows carry only the
 * paths. On the way out, the old contents are cleared and rebuilt from the boxes and from those
 * files, so the files must still exist when a write runs. The checked write works on a copy and
 * reports the first failure; the unchecked one edits the message in place and carries on. Both
 * accept UTF-8 only for the length of the write.
 */
#include "dialogs/compose_content.h"

#include <algorithm>
#include <array>

#include "core/ascii.h"
#include "core/rfc822_checks.h"
#include "core/utf8_text.h"
#include "dialogs/temp_files.h"
#include "parse/message_access.h"
#include "parse/message_text.h"
#include "platform/file_io.h"

namespace kvo::dialogs {

namespace {

// The position in this table is the importance value itself: importanceLook indexes by it and
// importanceOfCommand returns it. The rows must therefore stay in the order low, normal, high (0,
// 1, 2).
constexpr std::array<ImportanceLook, 3> kLooks = {{
    {kCmdImportanceLow, "LowImpIcon", kStrImportanceLow, "4"},
    {kCmdImportanceNormal, "NormImpIcon", kStrImportanceNormal, "3"},
    {kCmdImportanceHigh, "HighImpIcon", kStrImportanceHigh, "1"},
}};

// Any type other than To and Cc is taken as Bcc, so callers must keep to the three recipient
// types.
const std::vector<AddressPair>& mailboxesOf(const ComposedMessage& message, int32_t type) {
  return type == RECIPIENT_TO ? message.to : type == RECIPIENT_CC ? message.cc : message.bcc;
}

const std::vector<ComposedGroup>& groupsOf(const ComposedMessage& message, int32_t type) {
  return type == RECIPIENT_TO   ? message.toGroups
         : type == RECIPIENT_CC ? message.ccGroups
                                : message.bccGroups;
}

// The number at the start of the value, as the C library reads it; a
// negative or huge one names no importance.
uint64_t leadingNumber(std::string_view text) {
  // A value such as "3 (Normal)" counts as 3. A negative one becomes 0, which matches none of the
  // cases in importanceOfHeader.
  const CDecimal number = readCDecimal(text);
  return number.negative ? 0 : number.magnitude;
}

std::optional<int32_t> importanceOfHeader(const HeaderField& header) {
  if (equalsIgnoringCase(header.name, "X-Priority")) {
    // Five levels fold into three, so a message read with 2 is written back with 1, and one read
    // with 5 with 4. A number outside 1 to 5 yields none, and readImportance goes on to the next
    // header.
    const uint64_t value = leadingNumber(header.value);
    if (value == 1 || value == 2) return IMPORTANCE_HIGH;
    if (value == 3) return IMPORTANCE_NORMAL;
    if (value == 4 || value == 5) return IMPORTANCE_LOW;
  } else if (equalsIgnoringCase(header.name, "Importance")) {
    if (equalsIgnoringCase(header.value, "Low")) return IMPORTANCE_LOW;
    if (equalsIgnoringCase(header.value, "Normal")) return IMPORTANCE_NORMAL;
    if (equalsIgnoringCase(header.value, "High")) return IMPORTANCE_HIGH;
  }
  return std::nullopt;
}

// Calls take(token, valid) for each token of a box in order, valid when it
// holds exactly one at sign; stops when take returns false.
template <class Take>
bool forEachBoxToken(std::string_view text, Take take) {
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ';' || text[at] == ' ') {
      ++at;
      continue;
    }
    // The last token has no separator after it, so the search gives npos and min brings that back
    // to the text's end. In "a@b; c" the first token ends at 3, the separators at 3 and 4 are
    // skipped, and "c" runs from 5 to 6 and is invalid for want of an at sign.
    const size_t end = std::min(text.find_first_of("; ", at), text.size());
    const std::string_view token = text.substr(at, end - at);
    at = end;
    if (!take(token, std::count(token.begin(), token.end(), '@') == 1)) return false;
  }
  return true;
}

// The valid tokens of a box become recipients of that type; an invalid one
// is skipped. A token the model refuses (an at sign first or last) is left
// out without a word, unless it holds more than ASCII: an address the mail
// cannot carry is a recipient the user typed, so false tells the caller
// that one was lost.
bool addBoxRecipients(ComposedMessage& message, std::string_view text, int32_t type) {
  bool kept = true;
  forEachBoxToken(text, [&](std::string_view token, bool valid) {
    if (valid && !message.addRecipient(std::string(token).c_str(), nullptr, type) &&
        !rfc822::isSevenBit(token))
      kept = false;
    return true;
  });
  return kept;
}

// The boxes hold UTF-8, so the message takes it while the dialog writes;
// the caller's own choice of what its calls accept is put back afterwards.
void allowUtf8(ComposedMessage& message) {
  message.setComposeOptions(message.composeOptions | COMPOSE_OPTION_UTF8);
}

// ASCII text keeps its US-ASCII label; other text is labelled UTF-8, and
// bytes that are not UTF-8 (a window that hands back something else) are
// read as the library reads unlabelled bytes, so the label stays true.
void writeBody(ComposedMessage& message, const std::string& body) {
  // An empty body passes the seven-bit check and so keeps US-ASCII.
  if (rfc822::isSevenBit(body)) {
    message.setBody(body.c_str(), "plain", "US-ASCII", ENCODING_AUTO);
  } else {
    message.setBody(unlabelledToUtf8(body).c_str(), "plain", "UTF-8", ENCODING_AUTO);
  }
}

void writeImportance(ComposedMessage& message, int32_t importance) {
  // Both writers clear the headers before they get here, so the importance header the message came
  // with does not stand beside this one.
  message.addHeader("X-Priority", importanceLook(importance).priority);
}

}  // namespace

const ImportanceLook& importanceLook(int32_t importance) {
  // A value out of range gets the look of normal importance, which keeps the index inside the
  // table.
  return kLooks[static_cast<size_t>(
      importance >= IMPORTANCE_LOW && importance <= IMPORTANCE_HIGH ? importance : IMPORTANCE_NORMAL)];
}

std::optional<int32_t> importanceOfCommand(int32_t command) {
  for (size_t i = 0; i < kLooks.size(); ++i)
    if (kLooks[i].command == command) return static_cast<int32_t>(i);
  return std::nullopt;
}

int32_t readImportance(const ComposedMessage& message) {
  for (const HeaderField& header : message.headers)
    if (const auto importance = importanceOfHeader(header)) return *importance;
  return IMPORTANCE_NORMAL;
}

void clearEditableContents(ComposedMessage& message) {
  message.clearContents(CLEAR_RECIPIENTS | CLEAR_HEADERS | CLEAR_ATTACHMENTS | CLEAR_ENCAPSULATED |
                        CLEAR_MIME_ENTITIES);
  message.setSubject(nullptr);
  message.setBody(nullptr, "plain", "US-ASCII", ENCODING_AUTO);
}

std::string fillAddressBox(const ComposedMessage& message, int32_t type) {
  std::string text;
  for (const AddressPair& mailbox : mailboxesOf(message, type)) {
    text += mailbox.address.value_or("");
    text += "; ";
  }
  for (const ComposedGroup& group : groupsOf(message, type)) {
    if (group.showMembers == 0) continue;
    for (const AddressPair& member : group.members) {
      text += member.address.value_or("");
      text += "; ";
    }
  }
  return text;
}

std::string fillSubjectBox(const ComposedMessage& message) { return message.subject; }

std::string fillBodyBox(const ComposedMessage& message) {
  // A body of another subtype, such as html, leaves the box empty.
  return equalsIgnoringCase(message.bodySubtype, "plain") ? message.bodyText : std::string();
}

std::optional<std::vector<std::string>> splitAddressBox(std::string_view text) {
  std::vector<std::string> tokens;
  // Separators alone produce no token, so an empty box gives an empty list and not none. That is
  // how a blank Cc or Bcc box passes the checked write.
  const bool split = forEachBoxToken(text, [&](std::string_view token, bool valid) {
    if (valid) tokens.emplace_back(token);
    return valid;
  });
  if (!split) return std::nullopt;
  return tokens;
}

std::vector<NewRow> fillRows(const ComposedMessage& message, const std::string& directory) {
  std::vector<NewRow> rows;
  for (const ComposedAttachment& attachment : message.attachments) {
    const std::string name = fileTitleOf(attachment.file.path.value_or(""));
    // The bytes leave the message here: a later write clears its attachments and adds them again
    // from this file.
    const auto path = makeUniqueTempFile(directory, namesFor(name), attachment.file.data);
    if (!path) continue;
    AttachmentItem item{ITEM_KIND_FILE, -1, name, *path};
    // The image is worked out from the item's name, so this must come before the item is moved
    // into the row.
    RowImage image = imageForItem(item);
    rows.push_back({std::move(item), std::move(image)});
  }
  for (const ParsedMessage& enclosed : message.encapsulated) {
    OwnedString subject = subjectText(enclosed);
    // A missing subject and an empty one are treated alike, so the row has a text to show either
    // way.
    std::string name = subject && !subject->empty() ? *subject : std::string("Untitled Message");
    const auto path = makeUniqueTempFile(directory, messageNames(), reserialise(enclosed));
    if (!path) continue;
    AttachmentItem item{ITEM_KIND_MESSAGE, -1, std::move(name), *path};
    RowImage image = imageForItem(item);
    rows.push_back({std::move(item), std::move(image)});
  }
  return rows;
}

WriteResult writeContentChecked(ComposedMessage& message, const ComposeContent& content) {
  // All changes go to this copy. Each failure returns before the assignment at the end, so the
  // caller's message is untouched and the user can correct the dialog and send again.
  ComposedMessage work = message;
  // This must precede the recipients and the subject, which may hold more than ASCII.
  allowUtf8(work);
  clearEditableContents(work);
  const std::array<const std::string*, 3> boxes = {&content.to, &content.cc, &content.bcc};
  for (int32_t type = RECIPIENT_TO; type <= RECIPIENT_BCC; ++type) {
    const std::string& box = *boxes[static_cast<size_t>(type - 1)];
    // The whole box is checked before any of its tokens is added.
    if (!splitAddressBox(box) || !addBoxRecipients(work, box, type))
      return {WriteResult::Failure::BoxNotSplit, type, -1};
  }
  // Counted after all three boxes, so a mail with only a Bcc recipient passes. It also catches
  // boxes whose tokens were all refused by the message without a word.
  if (work.envelopeRecipientCount() == 0) return {WriteResult::Failure::NoRecipient, 0, -1};
  if (!work.setSubject(content.subject.c_str())) return {WriteResult::Failure::SubjectRefused, 0, -1};
  writeBody(work, content.body);
  for (size_t i = 0; i < content.rows.size(); ++i) {
    const AttachmentItem& row = content.rows[i];
    if (row.kind == ITEM_KIND_FILE) {
      if (!row.path || !work.addAttachment(row.path->c_str(), ENCODING_BASE64,
                                           row.name ? row.name->c_str() : nullptr, nullptr)) {
        // The row number lets the dialog select the row that failed.
        return {WriteResult::Failure::RowNotAttached, 0, static_cast<int32_t>(i)};
      }
    } else if (const auto enclosed = readMessageRow(row)) {
      work.addEncapsulatedMessage(*enclosed);
    }
  }
  writeImportance(work, content.importance);
  // The copy still has the UTF-8 option set; the caller's options go back before it replaces the
  // message.
  work.setComposeOptions(message.composeOptions);
  message = std::move(work);
  return {};
}

void writeContentUnchecked(ComposedMessage& message, const ComposeContent& content) {
  // Saved up front because this write changes the message itself and has no untouched original to
  // read them from.
  const uint32_t options = message.composeOptions;
  allowUtf8(message);
  clearEditableContents(message);
  // The result is ignored on purpose: a lost address must not stop an update on Close.
  addBoxRecipients(message, content.to, RECIPIENT_TO);
  addBoxRecipients(message, content.cc, RECIPIENT_CC);
  addBoxRecipients(message, content.bcc, RECIPIENT_BCC);
  message.setSubject(content.subject.c_str());
  writeBody(message, content.body);
  for (const AttachmentItem& row : content.rows) {
    if (row.kind == ITEM_KIND_FILE) {
      if (row.path)
        message.addAttachment(row.path->c_str(), ENCODING_BASE64, row.name ? row.name->c_str() : nullptr,
                              nullptr);
    } else if (const auto enclosed = readMessageRow(row)) {
      message.addEncapsulatedMessage(*enclosed);
    }
  }
  writeImportance(message, content.importance);
  message.setComposeOptions(options);
}

std::optional<ParsedMessage> readMessageRow(const AttachmentItem& row) {
  if (!row.path) return std::nullopt;
  auto text = importTextFile(row.path->c_str());
  if (!text) return std::nullopt;
  ParsedMessage parsed;
  // The parser works on the text handed over here, so the order of these two calls matters.
  parsed.takeRawText(std::move(*text));
  parsed.parse(true);
  return parsed;
}

std::optional<std::string> importTextFile(const char* path) {
  std::string text;
  if (path == nullptr || platform::readWholeFile(path, text) != platform::FileResult::Ok) return std::nullopt;
  // A file holding "ab", a NUL and "cd" gives "ab".
  if (const size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

std::optional<NewRow> attachFile(const std::string& path, const std::string& directory) {
  std::string bytes;
  // Read directly and not through importTextFile, which would cut a binary file at its first NUL
  // byte.
  if (platform::readWholeFile(path.c_str(), bytes) != platform::FileResult::Ok) return std::nullopt;
  const std::string name = fileTitleOf(path);
  const auto copy = makeUniqueTempFile(directory, namesFor(name), bytes);
  if (!copy) return std::nullopt;
  // The row names the copy and not the chosen file, because AttachmentList deletes the file behind
  // a row when the row goes.
  AttachmentItem item{ITEM_KIND_FILE, -1, name, *copy};
  RowImage image = imageForItem(item);
  return NewRow{std::move(item), std::move(image)};
}

}  // namespace kvo::dialogs
