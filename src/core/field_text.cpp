#include "core/field_text.h"

#include <cstddef>
#include <utility>

#include "core/owned_string.h"

namespace kvo::rfc822 {
namespace {

constexpr char kBackslash = '\\';

// |value| without the overflow of negating the most negative position.
size_t absolutePosition(ptrdiff_t value) {
  return value < 0 ? size_t{0} - static_cast<size_t>(value) : static_cast<size_t>(value);
}

// Escape state of the next character, given the current one and its own state.
bool escapesNext(char c, bool escaped) { return c == kBackslash && !escaped; }

// From just after an opening quote at `from`, the position of the closing
// unescaped quote, or text.size() when there is none.
size_t closingQuote(std::string_view text, size_t from) {
  bool escaped = false;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' && !escaped) return i;
    escaped = escapesNext(c, escaped);
  }
  return text.size();
}

// From just after an opening "(" at `from`, the position of the ")" that closes
// it, nested comments included, or text.size() when it is not closed.
size_t closingParenthesis(std::string_view text, size_t from) {
  size_t depth = 1;
  bool escaped = false;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (!escaped) {
      if (c == ')' && --depth == 0) return i;
      if (c == '(') ++depth;
    }
    escaped = escapesNext(c, escaped);
  }
  return text.size();
}

}  // namespace

bool isEscaped(std::string_view text, ptrdiff_t position) {
  const size_t at = absolutePosition(position);
  if (at >= text.size()) return false;
  size_t run = 0;
  while (run < at && text[at - 1 - run] == kBackslash) ++run;
  return run % 2 == 1;
}

bool removeComments(std::string& text) {
  // Deleting a comment never changes whether a later character is escaped:
  // the backslash run before an unescaped "(" is even, so joining it to the
  // run after the ")" keeps that run's parity. So the escape state is tracked
  // over the kept text alone.
  std::string kept;
  kept.reserve(text.size());
  bool closed = true;
  bool escaped = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' && !escaped) {
      const size_t close = closingQuote(text, i + 1);
      const size_t stop = close < text.size() ? close + 1 : close;
      kept.append(text, i, stop - i);
      i = stop;
      escaped = false;
      continue;
    }
    if (c == '(' && !escaped) {
      const size_t close = closingParenthesis(text, i + 1);
      if (close == text.size()) {
        closed = false;
        break;
      }
      i = close + 1;
      continue;
    }
    kept.push_back(c);
    escaped = escapesNext(c, escaped);
    ++i;
  }
  text = std::move(kept);
  return closed;
}

namespace {

// Blanks every comment outside quoted text; false when one is not closed.
bool blankClosedComments(std::string& text) {
  bool balanced = true;
  bool escaped = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' && !escaped) {
      const size_t close = closingQuote(text, i + 1);
      i = close < text.size() ? close + 1 : close;
      escaped = false;
      continue;
    }
    if (c == '(' && !escaped) {
      const size_t close = closingParenthesis(text, i + 1);
      if (close == text.size()) balanced = false;
      const size_t stop = close < text.size() ? close + 1 : close;
      text.replace(i, stop - i, stop - i, ' ');
      i = stop;
      escaped = false;
      continue;
    }
    escaped = escapesNext(c, escaped);
    ++i;
  }
  return balanced;
}

// Once every balanced comment is blank, an unescaped ")" outside quoted text
// closes nothing. Walking back, skip quoted text; a stray ")" blanks itself
// and all before it, which ends the walk. False when there was one.
bool blankBeforeStrayClose(std::string& text) {
  size_t j = text.size();
  while (j > 0) {
    --j;
    const char c = text[j];
    if (c == '"' && !isEscaped(text, static_cast<ptrdiff_t>(j))) {
      while (j > 0) {
        --j;
        if (text[j] == '"' && !isEscaped(text, static_cast<ptrdiff_t>(j))) break;
      }
      continue;
    }
    if (c == ')' && !isEscaped(text, static_cast<ptrdiff_t>(j))) {
      text.replace(0, j + 1, j + 1, ' ');
      return false;
    }
  }
  return true;
}

}  // namespace

bool blankComments(std::string& text) {
  const bool balanced = blankClosedComments(text);
  return blankBeforeStrayClose(text) && balanced;
}

int unfold(std::string& text) {
  int removed = 0;
  size_t out = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++removed;
      ++i;
      continue;
    }
    text[out++] = text[i];
  }
  text.resize(out);
  return removed;
}

int tabsToSpaces(std::string& text) {
  int changed = 0;
  for (char& c : text) {
    if (c == '\t') {
      c = ' ';
      ++changed;
    }
  }
  return changed;
}

int collapseSpaces(std::string& text) {
  trimSpaces(text);
  if (text.size() < 2) return 0;
  // Compacts in place: `out` never passes `i`, and what lies before `out` is
  // exactly the text as the edit has left it so far.
  int runs = 0;
  bool escaped = false;
  size_t out = 0;
  size_t i = 0;
  const size_t size = text.size();
  while (i < size) {
    const char c = text[i];
    if (c == '"' && !escaped) {
      const size_t close = closingQuote(text, i + 1);
      const size_t stop = close < size ? close + 1 : close;
      while (i < stop) text[out++] = text[i++];
      escaped = false;
      continue;
    }
    if (c == ' ' && i + 1 < size && text[i + 1] == ' ') {
      text[out++] = ' ';
      while (i < size && text[i] == ' ') ++i;
      ++runs;
      escaped = false;
      continue;
    }
    text[out++] = c;
    escaped = escapesNext(c, escaped);
    ++i;
  }
  text.resize(out);
  return runs;
}

void removeBackslashes(std::string& text) {
  size_t out = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kBackslash) {
      if (++i == text.size()) break;
    }
    text[out++] = text[i];
  }
  text.resize(out);
}

ptrdiff_t endOfQuotedPart(std::string_view text, ptrdiff_t start, ptrdiff_t end) {
  const size_t from = absolutePosition(start);
  const size_t to = absolutePosition(end);
  if (from > to || to >= text.size()) return -1;
  char closing = 0;
  if (text[from] == '"') closing = '"';
  if (text[from] == '[') closing = ']';
  if (closing == 0 || isEscaped(text, static_cast<ptrdiff_t>(from))) return static_cast<ptrdiff_t>(from);
  bool escaped = false;
  for (size_t i = from + 1; i <= to; ++i) {
    const char c = text[i];
    if (c == closing && !escaped) return static_cast<ptrdiff_t>(i);
    escaped = escapesNext(c, escaped);
  }
  return static_cast<ptrdiff_t>(to) + 1;
}

ptrdiff_t endOfQuotedPart(const char* text, ptrdiff_t start, ptrdiff_t end) {
  return text == nullptr ? -1 : endOfQuotedPart(std::string_view(text), start, end);
}

void cutThrough(std::string& text, ptrdiff_t n) {
  const size_t k = absolutePosition(n);
  if (k < text.size()) text.erase(0, k + 1);
}

void normaliseFieldText(std::string& text) {
  removeComments(text);
  unfold(text);
  tabsToSpaces(text);
  collapseSpaces(text);
}

}  // namespace kvo::rfc822
