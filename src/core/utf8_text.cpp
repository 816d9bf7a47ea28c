/*
 * Measures, checks and builds UTF-8, and turns bytes of unknown charset into it. Validation and
 * the last-resort repair both step through text by sequence length, where 0 means that no valid
 * sequence starts there. Unlabelled bytes are kept as they are when valid, else converted as
 * windows-1252, else repaired byte by byte.
 */
#include "core/utf8_text.h"

#include "platform/text_converter.h"

namespace kvo {

size_t utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;   // no overlong forms
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Only the second byte has the narrowed limits: ED A0 80 fails because A0 is above the 9F set
    // for ED.
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

bool isValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8SequenceLength(text.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void appendCodePoint(std::string& out, char32_t cp) {
  if (cp >= 0xD800 && (cp <= 0xDFFF || cp > 0x10FFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC takes this branch and becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void appendUnlabelled(std::string& out, std::string_view bytes) {
  if (isValidUtf8(bytes)) {
    out += bytes;
    return;
  }
  if (platform::convertToUtf8("CP1252", bytes, out) == platform::ConversionResult::Ok) return;
  // No windows-1252 converter at all: keep what is valid, mark the rest.
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = utf8SequenceLength(bytes.substr(i));
    if (n == 0) {
      // One mark for each bad byte, then on by one: 41 FF 42 gives A, U+FFFD, B.
      appendCodePoint(out, 0xFFFD);
      ++i;
    } else {
      out += bytes.substr(i, n);
      i += n;
    }
  }
}

std::string unlabelledToUtf8(std::string_view bytes) {
  std::string out;
  appendUnlabelled(out, bytes);
  return out;
}

}  // namespace kvo
