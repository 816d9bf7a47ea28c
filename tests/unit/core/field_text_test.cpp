#include "core/field_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace kvo::rfc822 {
namespace {

// Shows control characters, so that a failing case can be read.
std::string visible(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\r')
      out += "<CR>";
    else if (c == '\n')
      out += "<LF>";
    else if (c == '\t')
      out += "<TAB>";
    else
      out += c;
  }
  return '"' + out + '"';
}

TEST(FieldText, EscapedPosition) {
  const struct {
    std::string text;
    ptrdiff_t position;
    bool expected;
  } cases[] = {
      {"\\\\\"", 2, false},          // two backslashes: the quote stands free
      {"\\\\\\\"", 3, true},         // three: it is escaped
      {"\\\\\\\\\"", 4, false},      // four: free again
      {"\\\"", 1, true},             // one
      {"\\a\"", 2, false},           // the run must stand directly before
      {"a\"", 1, false},             // no run at all
      {"\\", 0, false},              // nothing before the first character
      {"\\\\", 2, false},            // past the end is never escaped
      {"\\\\", 100, false},          // far past the end
      {"\\\"", -1, true},            // a negative position is taken as its absolute value
      {"\\\"", -2, false},           // and may then lie past the end
      {"\\\"", PTRDIFF_MIN, false},  // without overflow
      {"", 0, false},                // empty text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isEscaped(c.text, c.position), c.expected) << visible(c.text) << " at " << c.position;
  }
}

struct EditCase {
  std::string in;
  std::string out;
  int result;
};

TEST(FieldText, RemoveComments) {
  const EditCase cases[] = {
      {"a (b (x) y) z", "a  z", 1},
      {"a (b", "a ", 0},
      {"((a)", "", 0},
      {"a (b \"c\" d", "a ", 0},
      {"(x)(y)z", "z", 1},
      {"\"(not a comment)\" x", "\"(not a comment)\" x", 1},
      {"\"a\\\"(b)\" (c)d", "\"a\\\"(b)\" d", 1},
      {"\"unclosed (b)", "\"unclosed (b)", 1},
      {"a \\(b) c", "a \\(b) c", 1},   // escaped "(" opens nothing; the stray ")" stays
      {"a \\\\(b) c", "a \\\\ c", 1},  // an escaped backslash does not protect it
      {"(a \\) b) c", " c", 1},        // escaped ")" does not close
      {"(a \"b) c", " c", 1},          // quotes mean nothing inside a comment
      {"[a(b)]", "[a]", 1},            // brackets do not protect
      {"a) b", "a) b", 1},
      {"\\\\(c)\\\"x\"", "\\\\\\\"x\"", 1},  // the quote after the joined run stays escaped
      {"", "", 1},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(removeComments(text), c.result == 1) << visible(c.in);
    EXPECT_EQ(text, c.out) << visible(c.in);
  }
}

TEST(FieldText, DeepNestingNeedsNoRecursion) {
  const size_t depth = 200000;
  std::string text = "a" + std::string(depth, '(') + std::string(depth, ')') + "b";
  EXPECT_TRUE(removeComments(text));
  EXPECT_EQ(text, "ab");
  text = "a" + std::string(depth, '(') + std::string(depth - 1, ')') + "b";
  EXPECT_FALSE(removeComments(text));
  EXPECT_EQ(text, "a");
}

TEST(FieldText, BlankComments) {
  const EditCase cases[] = {
      {"a (b (c)) d", "a         d", 1},
      {"\"a)\" b", "\"a)\" b", 1},          // quotes protect a ")"
      {"\"(a)\" (b)", "\"(a)\"    ", 1},    // and a whole comment
      {"(a", "  ", 0},                      // unclosed: blank to the end
      {"x) \"y\"", "   \"y\"", 0},          // a stray ")" blanks all before it
      {"a \"b) c\" d)", "           ", 0},  // found behind a quoted string
      {"a \\) b", "a \\) b", 1},            // an escaped ")" is no stray
      {"", "", 1},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(blankComments(text), c.result == 1) << visible(c.in);
    EXPECT_EQ(text, c.out) << visible(c.in);
  }
}

TEST(FieldText, Unfold) {
  const EditCase cases[] = {
      {"first line\r\n second line", "first line second line", 1},
      {"a\r\n\r\n\tb", "a\tb", 2},
      {"x\r\n", "x", 1},
      {"\r\n", "", 1},
      {"a\r\r\n\nb", "a\r\nb", 1},  // the pair the removal forms is not looked at again
      {"a\nb\r", "a\nb\r", 0},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(unfold(text), c.result) << visible(c.in);
    EXPECT_EQ(text, c.out) << visible(c.in);
  }
}

TEST(FieldText, TabsToSpaces) {
  const EditCase cases[] = {
      {"\ta\t\tb", " a  b", 3},
      {"no tabs", "no tabs", 0},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(tabsToSpaces(text), c.result) << visible(c.in);
    EXPECT_EQ(text, c.out) << visible(c.in);
  }
}

TEST(FieldText, CollapseSpaces) {
  const EditCase cases[] = {
      {"  a   b  ", "a b", 1},
      {"a  b  c", "a b c", 2},
      {"a b", "a b", 0},
      {"\"a   b\"  c", "\"a   b\" c", 1},
      {"a  \"x  y\"  b", "a \"x  y\" b", 2},
      {"\"a\"  \"b  c\"", "\"a\" \"b  c\"", 1},
      {"a \"b\\\"  c\"  d", "a \"b\\\"  c\" d", 1},  // an escaped quote does not close
      {"\\\"a  b\\\"", "\\\"a b\\\"", 1},            // nor open
      {"\\\\\"a  b\"", "\\\\\"a  b\"", 0},
      {"\"unclosed   x", "\"unclosed   x", 0},
      {"[a   b]", "[a b]", 1},  // brackets are not skipped
      {"a\t\tb", "a\t\tb", 0},
      {"   ", "", 0},
      {" a ", "a", 0},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(collapseSpaces(text), c.result) << visible(c.in);
    EXPECT_EQ(text, c.out) << visible(c.in);
  }
}

TEST(FieldText, RemoveBackslashes) {
  const EditCase cases[] = {
      {"a\\\\b", "a\\b", 0},   {"\\a", "a", 0},           {"a\\", "a", 0},       {"\\\\\\", "\\", 0},
      {"\\\\\\\\", "\\\\", 0}, {"\\\"x\\\"", "\"x\"", 0}, {"plain", "plain", 0}, {"", "", 0},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    removeBackslashes(text);
    EXPECT_EQ(text, c.out) << visible(c.in);
  }
}

TEST(FieldText, EndOfQuotedPart) {
  const struct {
    const char* text;
    ptrdiff_t start;
    ptrdiff_t end;
    ptrdiff_t expected;
  } cases[] = {
      {"\"abc\"x", 0, 5, 4},
      {"\"a\"b\"", 0, 4, 2},
      {"\"abc", 0, 3, 4},    // unterminated: one past the
                             // range
      {"\"abc\"", 0, 2, 3},  // the search stops at end
      {"\"", 0, 0, 1},
      {"\"a\\\"b\"", 0, 5, 5},    // escaped quote skipped
      {"\"a\\\\\"b\"", 0, 6, 4},  // escaped backslash does not escape the quote
      {"[a]b", 0, 3, 2},
      {"[a\\]b]", 0, 5, 5},
      {"[a\"]", 0, 3, 3},  // a quote means nothing in a
                           // literal
      {"x\"a\"", 1, 3, 3},
      {"abc", 1, 2, 1},       // opens nothing
      {"\\\"ab\"", 1, 4, 1},  // escaped quote opens nothing
      {"\\[a]", 1, 3, 1},
      {"\"ab\"", 0, -3, 3},  // absolute values
      {"x\"a\"", -1, -3, 3},
      {"abc", 2, 1, -1},
      {"abc", 0, 3, -1},
      {"abc", 3, 3, -1},
      {"abc", PTRDIFF_MIN, 2, -1},
      {"", 0, 0, -1},
      {nullptr, 0, 0, -1},
  };
  for (const auto& c : cases) {
    const char* label = c.text != nullptr ? c.text : "(null)";
    EXPECT_EQ(endOfQuotedPart(c.text, c.start, c.end), c.expected)
        << label << " from " << c.start << " to " << c.end;
    if (c.text != nullptr) {
      EXPECT_EQ(endOfQuotedPart(std::string_view(c.text), c.start, c.end), c.expected) << label;
    }
  }
}

TEST(FieldText, CutThrough) {
  const struct {
    ptrdiff_t n;
    const char* expected;
  } cases[] = {
      {0, "bcdef"}, {2, "def"},    {-2, "def"},     {5, ""},
      {-5, ""},     {6, "abcdef"}, {100, "abcdef"}, {PTRDIFF_MIN, "abcdef"},
  };
  for (const auto& c : cases) {
    std::string text = "abcdef";
    cutThrough(text, c.n);
    EXPECT_EQ(text, c.expected) << c.n;
  }
  std::string empty;
  cutThrough(empty, 0);
  EXPECT_EQ(empty, "");
}

TEST(FieldText, Normalise) {
  const EditCase cases[] = {
      {"  (first) Mon,\r\n\t 5 Jan (second)  2003  ", "Mon, 5 Jan 2003", 0},
      {"\"a  (b)  c\"  (x) <a@b>", "\"a  (b)  c\" <a@b>", 0},
      {"Joe (unclosed\r\n <j@x>", "Joe", 0},
      {"a\r\n\tb", "a b", 0},
      {"\r\n\t", "", 0},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    normaliseFieldText(text);
    EXPECT_EQ(text, c.out) << visible(c.in);
  }
}

// The edits as first described: delete in place and go on scanning the edited
// text, testing escapes on it afresh. Slow, but plainly right; the one-pass
// edits must give the same text and the same result on every input.
namespace model {

bool escaped(const std::string& t, size_t i) {
  size_t run = 0;
  while (run < i && t[i - 1 - run] == '\\') ++run;
  return run % 2 == 1;
}

bool unescapedAt(const std::string& t, size_t i, char c) { return t[i] == c && !escaped(t, i); }

// From an unescaped "(" at i: the position of the ")" that closes it, or size.
size_t commentEnd(const std::string& t, size_t i) {
  size_t depth = 1;
  for (size_t j = i + 1; j < t.size(); ++j) {
    if (unescapedAt(t, j, ')') && --depth == 0) return j;
    if (unescapedAt(t, j, '(')) ++depth;
  }
  return t.size();
}

size_t quoteEnd(const std::string& t, size_t i) {
  size_t j = i + 1;
  while (j < t.size() && !unescapedAt(t, j, '"')) ++j;
  return j;
}

bool removeComments(std::string& t) {
  size_t i = 0;
  while (i < t.size()) {
    if (unescapedAt(t, i, '"')) {
      i = quoteEnd(t, i) + 1;
    } else if (unescapedAt(t, i, '(')) {
      const size_t j = commentEnd(t, i);
      if (j == t.size()) {
        t.erase(i);
        return false;
      }
      t.erase(i, j - i + 1);
    } else {
      ++i;
    }
  }
  return true;
}

bool blankComments(std::string& t) {
  bool balanced = true;
  size_t i = 0;
  while (i < t.size()) {
    if (unescapedAt(t, i, '"')) {
      i = quoteEnd(t, i) + 1;
    } else if (unescapedAt(t, i, '(')) {
      size_t j = commentEnd(t, i);
      if (j == t.size()) {
        balanced = false;
        --j;
      }
      for (size_t k = i; k <= j; ++k) t[k] = ' ';
      i = j + 1;
    } else {
      ++i;
    }
  }
  for (ptrdiff_t j = static_cast<ptrdiff_t>(t.size()) - 1; j >= 0; --j) {
    const auto at = static_cast<size_t>(j);
    if (unescapedAt(t, at, '"')) {
      do --j;
      while (j >= 0 && !unescapedAt(t, static_cast<size_t>(j), '"'));
    } else if (unescapedAt(t, at, ')')) {
      for (size_t k = 0; k <= at; ++k) t[k] = ' ';
      balanced = false;
    }
  }
  return balanced;
}

int unfold(std::string& t) {
  int removed = 0;
  size_t i = 0;
  while (i + 1 < t.size()) {
    if (t[i] == '\r' && t[i + 1] == '\n') {
      t.erase(i, 2);
      ++removed;
    } else {
      ++i;
    }
  }
  return removed;
}

int collapseSpaces(std::string& t) {
  while (!t.empty() && t.back() == ' ') t.pop_back();
  while (!t.empty() && t.front() == ' ') t.erase(0, 1);
  if (t.size() < 2) return 0;
  int runs = 0;
  size_t i = 0;
  while (i < t.size() - 1) {
    if (unescapedAt(t, i, '"')) {
      i = quoteEnd(t, i) + 1;
      continue;
    }
    if (t[i] == ' ' && t[i + 1] == ' ') {
      size_t j = i + 1;
      while (j < t.size() && t[j] == ' ') ++j;
      t.erase(i + 1, j - i - 1);
      ++runs;
    }
    ++i;
  }
  return runs;
}

void removeBackslashes(std::string& t) {
  size_t i = 0;
  while (i < t.size()) {
    if (t[i] == '\\') t.erase(i, 1);
    ++i;
  }
}

}  // namespace model

TEST(FieldText, AgreesWithDeleteAndRescan) {
  const std::string alphabet = "a ()\"\\[]\r\n\t";
  std::mt19937 random(20240229);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<size_t> length(0, 14);
  for (int round = 0; round < 40000; ++round) {
    std::string in(length(random), ' ');
    for (char& c : in) c = alphabet[pick(random)];

    std::string fast = in, slow = in;
    ASSERT_EQ(removeComments(fast), model::removeComments(slow)) << visible(in);
    ASSERT_EQ(fast, slow) << "remove comments " << visible(in);

    fast = slow = in;
    ASSERT_EQ(blankComments(fast), model::blankComments(slow)) << visible(in);
    ASSERT_EQ(fast, slow) << "blank comments " << visible(in);

    fast = slow = in;
    ASSERT_EQ(unfold(fast), model::unfold(slow)) << visible(in);
    ASSERT_EQ(fast, slow) << "unfold " << visible(in);

    fast = slow = in;
    ASSERT_EQ(collapseSpaces(fast), model::collapseSpaces(slow)) << visible(in);
    ASSERT_EQ(fast, slow) << "collapse " << visible(in);

    fast = slow = in;
    removeBackslashes(fast);
    model::removeBackslashes(slow);
    ASSERT_EQ(fast, slow) << "backslashes " << visible(in);

    for (size_t start = 0; start < in.size(); ++start) {
      const auto s = static_cast<ptrdiff_t>(start);
      const auto last = static_cast<ptrdiff_t>(in.size()) - 1;
      ptrdiff_t expected = s;
      if (in[start] == '"' && !model::escaped(in, start)) {
        expected = s + 1;
        while (expected <= last && !model::unescapedAt(in, static_cast<size_t>(expected), '"')) ++expected;
      }
      if (in[start] == '[' && !model::escaped(in, start)) {
        expected = s + 1;
        while (expected <= last && !model::unescapedAt(in, static_cast<size_t>(expected), ']')) ++expected;
      }
      ASSERT_EQ(endOfQuotedPart(in, s, last), expected) << visible(in) << " from " << start;
    }
  }
}

}  // namespace
}  // namespace kvo::rfc822
