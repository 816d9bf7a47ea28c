#include "compose/mailbox_format.h"

#include <vector>

#include "compose/utf8_checks.h"
#include "core/encoded_words.h"

namespace kvo {

namespace {

// Appends piece, after a fold when it would carry the line past the limit.
// A piece longer than a line goes whole onto a line of its own.
size_t appendFolded(std::string& out, std::string_view piece, size_t column, size_t indent) {
  if (column + piece.size() > kFoldLimit) {
    out += "\r\n";
    out.append(indent, ' ');
    column = indent;
  }
  out += piece;
  return column + piece.size();
}

std::string_view trimmed(const OwnedString& text) { return text ? trimmedSpaces(*text) : std::string_view(); }

bool isAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A name as a phrase, followed by suffix: quoted when it is ASCII, else as
// encoded words (a name given in quotes is encoded without them), each a
// piece of its own so that the line may fold between them.
size_t appendPhrase(std::string& out, std::string_view name, std::string_view suffix, size_t column,
                    size_t indent) {
  if (isAscii(name)) return appendFolded(out, quotedName(name) + std::string(suffix), column, indent);
  const std::string text = name.front() == '"' ? unquotedForm(name) : std::string(name);
  const std::vector<std::string> words = encodeWords(text);
  for (size_t i = 0; i < words.size(); ++i) {
    const bool last = i + 1 == words.size();
    column = appendFolded(out, words[i] + (last ? std::string(suffix) : std::string(" ")), column, indent);
  }
  return column;
}

}  // namespace

std::string quotedName(std::string_view name) {
  if (!name.empty() && name.front() == '"') return std::string(name);
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted += '"';
  for (char c : name) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

size_t appendMailbox(std::string& out, const AddressPair& mailbox, size_t column, size_t indent) {
  const std::string_view name = trimmed(mailbox.name);
  if (!name.empty()) column = appendPhrase(out, name, " ", column, indent);
  const std::string_view address = trimmed(mailbox.address);
  if (!address.empty() && address.front() == '<') return appendFolded(out, address, column, indent);
  std::string bracketed;
  bracketed.reserve(address.size() + 2);
  bracketed += '<';
  bracketed += address;
  bracketed += '>';
  return appendFolded(out, bracketed, column, indent);
}

size_t appendGroup(std::string& out, const ComposedGroup& group, size_t column, size_t indent) {
  const bool showMembers = group.showMembers != 0;
  column = appendPhrase(out, trimmedSpaces(group.name), showMembers ? ": " : ":;", column, indent);
  if (!showMembers) return column;
  bool first = true;
  for (const AddressPair& member : group.members) {
    if (!first) {
      out += ", ";
      column += 2;
    }
    first = false;
    column = appendMailbox(out, member, column, indent);
  }
  return appendFolded(out, ";", column, indent);
}

}  // namespace kvo
