#pragma once
// The content of a compose dialog apart from any window: four box texts, the
// body text, the rows of the attachment list and the importance; how they
// are filled from a composed message and written back into it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compose/composed_message.h"
#include "dialogs/attachment_item.h"

namespace kvo::dialogs {

inline constexpr int32_t IMPORTANCE_LOW = 0;
inline constexpr int32_t IMPORTANCE_NORMAL = 1;
inline constexpr int32_t IMPORTANCE_HIGH = 2;

// The menu command, icon, tooltip string and "X-Priority" value of each.
struct ImportanceLook {
  int32_t command;
  std::string_view icon;
  int32_t tooltip;
  const char* priority;
};
const ImportanceLook& importanceLook(int32_t importance);
// The importance a menu command chooses, or none for another command.
std::optional<int32_t> importanceOfCommand(int32_t command);

struct ComposeContent {
  std::string to, cc, bcc, subject, body;
  std::span<const AttachmentItem> rows;
  int32_t importance = IMPORTANCE_NORMAL;
};

// The importance a message opens with: from its first "X-Priority" or
// "Importance" header that names one, else normal.
int32_t readImportance(const ComposedMessage& message);

// Empties what the dialog rewrites: recipients and groups, extra headers,
// attachments, enclosed messages, free entities, subject and body.
void clearEditableContents(ComposedMessage& message);

// The text of the To, Cc or Bcc box (type 1 to 3): each address followed by
// "; ", then the members of the groups that show them.
std::string fillAddressBox(const ComposedMessage& message, int32_t type);
std::string fillSubjectBox(const ComposedMessage& message);
// The body only when it is a plain one.
std::string fillBodyBox(const ComposedMessage& message);

// The tokens of a box (runs of characters other than ";" and space), or none
// when a token does not hold exactly one at sign.
std::optional<std::vector<std::string>> splitAddressBox(std::string_view text);

// The rows for the message's attachments, then for its enclosed messages,
// each with a new temporary file in directory. An attachment or message
// whose file cannot be made gets no row.
std::vector<NewRow> fillRows(const ComposedMessage& message, const std::string& directory);

struct WriteResult {
  // BoxNotSplit also stands for a box whose token the message refused for
  // holding more than ASCII (an address the mail cannot carry); SubjectRefused
  // for a subject the message refuses (not UTF-8, a bare line break).
  enum class Failure : int32_t { None, BoxNotSplit, NoRecipient, SubjectRefused, RowNotAttached };
  Failure failure = Failure::None;
  int32_t box = 0;   // BoxNotSplit: the recipient type of the box (1 To, 2 Cc, 3 Bcc)
  int32_t row = -1;  // RowNotAttached: the row
  bool ok() const { return failure == Failure::None; }
};

// The box texts are UTF-8: both writes let the message take UTF-8 while they
// write (its own option is as before afterwards), and a body that is not
// ASCII is labelled UTF-8; an ASCII one keeps US-ASCII.
// Send's write: changes the message only when every check passes.
WriteResult writeContentChecked(ComposedMessage& message, const ComposeContent& content);
// An update on Close: skips what does not pass and never stops.
void writeContentUnchecked(ComposedMessage& message, const ComposeContent& content);

// The enclosed message a message row stands for, read back from its file;
// none when the file can no longer be read.
std::optional<ParsedMessage> readMessageRow(const AttachmentItem& row);

// The whole text of a file (up to a NUL byte), or none when it cannot be read.
std::optional<std::string> importTextFile(const char* path);

// A file row with a copy of the file in directory under a free name; none
// when the file cannot be read or the copy cannot be made.
std::optional<NewRow> attachFile(const std::string& path, const std::string& directory);

}  // namespace kvo::dialogs
