#pragma once
// In-place edits of a header field value (a FieldText: a std::string holding a
// copy of the value) that the readers run before they look at it, and the
// escape and quoted-part tests their scanners share. Every edit is one pass
// over the text.
#include <cstddef>
#include <string>
#include <string_view>

namespace kvo::rfc822 {

// True when the character at |position| is preceded by an odd run of
// backslashes. A position not inside the text is never escaped; a negative
// position is taken as its absolute value.
bool isEscaped(std::string_view text, ptrdiff_t position);

// Deletes every comment outside quoted strings, nested comments included; a
// stray ")" stays. An unclosed comment is deleted with everything after it,
// and the result is then false.
bool removeComments(std::string& text);

// Overwrites every comment outside quoted strings with SP, and any text up to
// and including a ")" that closes nothing. False when a parenthesis is
// unbalanced.
bool blankComments(std::string& text);

// Removes every CR LF pair and returns how many; the white space after each
// pair stays.
int unfold(std::string& text);

// Turns every TAB into SP and returns how many.
int tabsToSpaces(std::string& text);

// Trims SP at both ends, then shrinks every run of SP outside quoted strings to
// one SP; returns the number of runs shrunk.
int collapseSpaces(std::string& text);

// Drops each backslash and keeps the character it quotes, so "\\" gives "\"; a
// final backslash is dropped.
void removeBackslashes(std::string& text);

// Where the quoted string or domain literal that opens at |start| ends: the
// position of its closing unescaped '"' or ']' within start+1..end, or end+1
// when there is none. When text[start] opens neither, start itself. -1 when
// the text is null, start is above end, or either is not inside the text.
// Both positions are taken as absolute values.
ptrdiff_t endOfQuotedPart(std::string_view text, ptrdiff_t start, ptrdiff_t end);
ptrdiff_t endOfQuotedPart(const char* text, ptrdiff_t start, ptrdiff_t end);

// Removes the first |n| + 1 characters when |n| is below the length; otherwise
// leaves the text as it is.
void cutThrough(std::string& text, ptrdiff_t n);

// Remove comments, unfold, tabs to spaces, collapse spaces: the value as one
// line with single spaces outside quoted strings and none at either end.
void normaliseFieldText(std::string& text);

}  // namespace kvo::rfc822
