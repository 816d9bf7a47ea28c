#pragma once
// UTF-8 as the one internal form of decoded text: validity, code points, and
// the fallback for bytes that carry no charset label.
#include <cstddef>
#include <string>
#include <string_view>

namespace kvo {

// Whether text is well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF).
bool isValidUtf8(std::string_view text);

// The length of the well-formed UTF-8 sequence that starts text, or 0 when
// text does not start with one.
size_t utf8SequenceLength(std::string_view text);

void appendCodePoint(std::string& out, char32_t codePoint);

// Bytes without a charset label: UTF-8 when they are valid UTF-8, else windows-1252.
void appendUnlabelled(std::string& out, std::string_view bytes);
std::string unlabelledToUtf8(std::string_view bytes);

}  // namespace kvo
