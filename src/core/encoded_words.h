#pragma once
// Header text with RFC 2047 encoded words ("=?charset?B?...?=", "=?charset?Q?...?=")
// read into UTF-8, liberally, as real mailers write them.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kvo {

// The text of a header value in UTF-8: line folds (CR LF) removed; every
// encoded word (B or Q, any letter case, an RFC 2231 language after the
// charset allowed) decoded from its charset; white space between two adjacent
// encoded words dropped; the bytes of adjacent words in the same charset
// joined before they are converted, so a character split across two words
// comes out whole. A word with a charset not known or an encoding that does
// not decode stays as written. Text outside encoded words is UTF-8 when it is
// valid UTF-8, else windows-1252. The result is always valid UTF-8.
std::string decodeHeaderText(std::string_view text);

// The longest encoded word written: RFC 2047's limit.
inline constexpr size_t kMaxEncodedWord = 75;

// UTF-8 text as UTF-8 encoded words, in Q or in B, whichever is shorter for
// the whole text; each word at most kMaxEncodedWord characters (the first at
// most firstLimit, but always at least one character), never split inside a
// character. Q leaves only letters, digits and ! * + - / as they are, so the
// words also stand in a phrase (a display name).
std::vector<std::string> encodeWords(std::string_view utf8, size_t firstLimit = kMaxEncodedWord);

// An unstructured header value (a subject, say) written from column on, in
// encoded words when it holds anything but ASCII: the first word on the
// header's line, each further word on a continuation line, so no line passes
// 78 characters. Line folds in the text are removed first. ASCII text stays
// as it is.
std::string headerValueForm(std::string_view utf8, size_t column);

}  // namespace kvo
