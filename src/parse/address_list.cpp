#include "parse/address_list.h"

#include <new>

#include "core/lexical_scan.h"

namespace kvo {

namespace {

constexpr size_t npos = std::string_view::npos;

// Copies text without its unescaped double quotes; domain literals are kept
// whole when keepLiterals is set. Escapes are judged on the original text.
std::string withoutQuoteMarks(std::string_view text, bool keepLiterals) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' && !lexical::isEscaped(text, i)) continue;
    if (keepLiterals && c == '[' && !lexical::isEscaped(text, i)) {
      const size_t close = lexical::endOfQuotedPart(text, i, text.size() - 1);
      const size_t stop = close < text.size() ? close + 1 : text.size();
      out.append(text.substr(i, stop - i));
      i = stop - 1;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

// Quote marks out, escapes resolved, spaces at both ends trimmed.
std::string cleanedPhrase(std::string_view text, bool keepLiterals) {
  std::string out = withoutQuoteMarks(text, keepLiterals);
  lexical::removeBackslashes(out);
  trimSpaces(out);
  return out;
}

OwnedString presentIfNotEmpty(std::string&& text) {
  if (text.empty()) return std::nullopt;
  return OwnedString(std::move(text));
}

bool hasContent(const AddressPair& pair) { return pair.address.has_value() || pair.name.has_value(); }

AddressGroup readGroup(std::string_view item) {
  AddressGroup group;
  std::string_view members = item;
  const size_t colon = lexical::findOutsideQuotedParts(item, ':');
  if (colon != npos) {
    group.name = cleanedPhrase(item.substr(0, colon), false);
    members = item.substr(colon + 1);
  }
  const size_t semicolon = lexical::findOutsideQuotedParts(members, ';');
  if (semicolon != npos) members = members.substr(0, semicolon);
  while (!members.empty()) {
    const size_t comma = lexical::findOutsideQuotedParts(members, ',');
    const std::string_view piece = members.substr(0, comma);
    AddressPair member = readMailbox(piece);
    if (hasContent(member)) group.members.push_back(std::move(member));
    if (comma == npos) break;
    members.remove_prefix(comma + 1);
  }
  return group;
}

// Just past the unescaped ';' that ends a group whose members start at from
// (past the end when there is none). Quoted strings are not skipped on the
// way to the group's end.
size_t afterGroupEnd(std::string_view all, size_t from) {
  size_t j = from;
  while (j < all.size() && !(all[j] == ';' && !lexical::isEscaped(all, j))) ++j;
  return j + 1;
}

}  // namespace

AddressPair readMailbox(std::string_view item) {
  AddressPair pair;
  std::string_view addressPart = item;
  const size_t open = lexical::findOutsideQuotedParts(item, '<');
  if (open != npos) {
    if (open > 0) pair.name = presentIfNotEmpty(cleanedPhrase(item.substr(0, open), false));
    addressPart = item.substr(open + 1);
  }
  const size_t close = lexical::findOutsideQuotedParts(addressPart, '>');
  if (close != npos) addressPart = addressPart.substr(0, close);
  pair.address = presentIfNotEmpty(cleanedPhrase(addressPart, true));
  return pair;
}

void AddressList::setText(std::optional<std::string_view> value) {
  if (value) {
    text.emplace(*value);
  } else {
    text.reset();
  }
}

void AddressList::reset() {
  text.reset();
  mailboxes.clear();
  groups.clear();
}

// An item that cannot be stored is left out; reading goes on.
void AddressList::take(std::string_view item, bool asGroup) {
  if (item.empty()) return;
  try {
    if (asGroup) {
      AddressGroup group = readGroup(item);
      if (!group.name.empty() || !group.members.empty()) groups.push_back(std::move(group));
    } else {
      AddressPair mailbox = readMailbox(item);
      if (hasContent(mailbox)) mailboxes.push_back(std::move(mailbox));
    }
  } catch (const std::bad_alloc&) {
  }
}

void AddressList::read() {
  mailboxes.clear();
  groups.clear();
  if (!text) return;
  lexical::normalise(*text);
  const std::string_view all = *text;
  // Items are cut in one pass: start marks the front of what is left, which
  // is what rescanning the shortened text would see.
  size_t start = 0;
  bool inGroup = false;
  size_t i = 0;
  while (i < all.size()) {
    const char c = all[i];
    const bool special = (c == '"' || c == '[' || c == ':' || c == ',') && !lexical::isEscaped(all, i);
    if (!special) {
      ++i;
    } else if (c == ':') {
      inGroup = true;
      i = afterGroupEnd(all, i + 1);
    } else if (c == ',') {
      take(all.substr(start, i - start), inGroup);
      inGroup = false;
      start = i + 1;
      while (start < all.size() && all[start] == ' ') ++start;
      i = start;
    } else {
      i = lexical::endOfQuotedPart(all, i, all.size() - 1) + 1;
    }
  }
  if (start < all.size()) take(all.substr(start), inGroup);
  // The text is consumed by reading.
  text->clear();
}

}  // namespace kvo
