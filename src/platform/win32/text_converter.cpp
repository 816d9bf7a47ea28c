#include "platform/text_converter.h"

#include <windows.h>

#include <climits>
#include <string>

namespace kvo::platform {

namespace {

struct CodePageName {
  std::string_view name;
  UINT codePage;
};

// The converters that the charset table names (the C library's names on
// POSIX systems) and the Windows code pages behind them; compared without
// regard to case. Sets without a code page (ISO-8859-10, -14, -16) are
// unknown here.
constexpr CodePageName kCodePages[] = {
    {"utf-8", CP_UTF8},    {"ibm866", 866},       {"iso-8859-2", 28592},  {"iso-8859-3", 28593},
    {"iso-8859-4", 28594}, {"iso-8859-5", 28595}, {"iso-8859-6", 28596},  {"iso-8859-7", 28597},
    {"iso-8859-8", 28598}, {"iso-8859-9", 28599}, {"iso-8859-13", 28603}, {"iso-8859-15", 28605},
    {"koi8-r", 20866},     {"koi8-u", 21866},     {"macintosh", 10000},   {"mac-cyrillic", 10007},
    {"windows-874", 874},  {"cp1250", 1250},      {"cp1251", 1251},       {"cp1252", 1252},
    {"cp1253", 1253},      {"cp1254", 1254},      {"cp1255", 1255},       {"cp1256", 1256},
    {"cp1257", 1257},      {"cp1258", 1258},      {"gbk", 936},           {"gb18030", 54936},
    {"big5-hkscs", 950},   {"big5", 950},         {"euc-jp", 20932},      {"iso-2022-jp", 50220},
    {"windows-31j", 932},  {"shift_jis", 932},    {"cp949", 949},         {"euc-kr", 949},
    {"us-ascii", 20127},   {"iso-8859-1", 28591}, {"utf-16le", 1200},     {"utf-16be", 1201},
};

char folded(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

UINT codePageOf(const char* charset) {
  if (charset == nullptr) return 0;
  const std::string_view wanted(charset);
  for (const CodePageName& entry : kCodePages) {
    if (entry.name.size() != wanted.size()) continue;
    bool same = true;
    for (size_t i = 0; i < wanted.size() && same; ++i) same = folded(wanted[i]) == entry.name[i];
    if (!same) continue;
    if (entry.codePage == 1200 || entry.codePage == 1201) return entry.codePage;
    if (entry.codePage == 50220) return ::IsValidCodePage(932) ? entry.codePage : 0;
    return ::IsValidCodePage(entry.codePage) ? entry.codePage : 0;
  }
  return 0;
}

void appendUtf8(std::wstring_view wide, std::string& out) {
  if (wide.empty()) return;
  const int size = static_cast<int>(wide.size());
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return;
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(needed));
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data() + at, needed, nullptr, nullptr);
}

// ISO-2022-JP as Shift_JIS (code page 932), which every Windows has; the
// system's own ISO-2022-JP converter is missing on some. The escapes switch
// between ASCII (and JIS Roman), JIS X 0208 and half-width katakana; a byte
// that fits no set becomes "?" and the text goes on.
std::string shiftJisOfIso2022Jp(std::string_view bytes) {
  enum class Set { Ascii, Jis0208, Katakana } set = Set::Ascii;
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1B && i + 2 < bytes.size()) {
      const std::string_view escape = bytes.substr(i + 1, 2);
      if (escape == "(B" || escape == "(J")
        set = Set::Ascii;
      else if (escape == "$B" || escape == "$@")
        set = Set::Jis0208;
      else if (escape == "(I")
        set = Set::Katakana;
      else {
        out += '?';
        ++i;
        continue;
      }
      i += 3;
      continue;
    }
    if (c == '\r' || c == '\n') set = Set::Ascii;  // each line starts in ASCII
    if (set == Set::Jis0208 && c >= 0x21 && c <= 0x7E && i + 1 < bytes.size()) {
      const unsigned j1 = c;
      const unsigned j2 = static_cast<unsigned char>(bytes[i + 1]);
      if (j2 >= 0x21 && j2 <= 0x7E) {
        const unsigned s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70u : 0xB0u);
        const unsigned s2 = j2 + ((j1 & 1u) != 0 ? (j2 >= 0x60 ? 0x20u : 0x1Fu) : 0x7Eu);
        out += static_cast<char>(s1);
        out += static_cast<char>(s2);
      } else {
        out += '?';
      }
      i += 2;
      continue;
    }
    if (set == Set::Katakana && c >= 0x21 && c <= 0x5F) {
      out += static_cast<char>(c + 0x80);
    } else {
      out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    ++i;
  }
  return out;
}

}  // namespace

ConversionResult convertToUtf8(const char* fromCharset, std::string_view bytes, std::string& out) {
  UINT codePage = codePageOf(fromCharset);
  std::string transcoded;
  if (codePage == 50220) {
    transcoded = shiftJisOfIso2022Jp(bytes);
    bytes = transcoded;
    codePage = 932;
  }
  if (codePage == 0) return ConversionResult::UnknownCharset;
  if (bytes.empty()) return ConversionResult::Ok;
  if (codePage == 1200 || codePage == 1201) {
    // UTF-16 is no code page MultiByteToWideChar reads: the units are taken
    // as they are; a lone trailing byte becomes U+FFFD.
    std::wstring wide;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
      wide += static_cast<wchar_t>(codePage == 1200 ? (b << 8 | a) : (a << 8 | b));
    }
    if (bytes.size() % 2 != 0) wide += L'\xFFFD';
    appendUtf8(wide, out);
    return ConversionResult::Ok;
  }
  // Pieces below INT_MAX bytes; without MB_ERR_INVALID_CHARS an invalid
  // sequence becomes U+FFFD (or the code page's default) and the rest goes on.
  while (!bytes.empty()) {
    const int size = bytes.size() > INT_MAX / 2 ? INT_MAX / 2 : static_cast<int>(bytes.size());
    const int needed = ::MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    if (needed <= 0) {
      out += "\xEF\xBF\xBD";
      bytes.remove_prefix(1);
      continue;
    }
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    ::MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), needed);
    appendUtf8(wide, out);
    bytes.remove_prefix(static_cast<size_t>(size));
  }
  return ConversionResult::Ok;
}

}  // namespace kvo::platform
