#pragma once
// Header text with RFC 2047 encoded words ("=?charset?B?...?=", "=?charset?Q?...?=")
// read into UTF-8, liberally, as real mailers write them.
#include <string>
#include <string_view>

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

}  // namespace kvo
