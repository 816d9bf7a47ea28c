#include "compose/mailbox_format.h"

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
  if (!name.empty()) column = appendFolded(out, quotedName(name) + ' ', column, indent);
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
  column =
      appendFolded(out, quotedName(trimmedSpaces(group.name)) + (showMembers ? ": " : ":;"), column, indent);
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
