/*
 * Reads one MIME parameter's value out of a list of parameters, and writes a value back in
 * extended form. Reading sorts each matching name by the suffix after it, collects every form in
 * one pass and only then picks one, so the order of the parameters does not decide between forms.
 * Numbered sections and the single form share one joining step, which undoes the percent-encoding
 * before it converts the charset. Writing tries a single piece first and splits between characters
 * only when that is too long.
 */
#include "core/parameter_values.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/ascii.h"
#include "core/charset_conversion.h"
#include "core/encoded_words.h"
#include "core/utf8_text.h"

namespace kvo {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "%XX" to its byte; a "%" without two hex digits stays.
void appendPercentDecoded(std::string_view text, std::string& out) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside text, so "%41" gives "A" while a final "%4" is copied as it is.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
}

// One numbered piece; extended means that its value is percent-encoded. The value is a view of the
// caller's text and owns nothing.
struct Section {
  unsigned long number = 0;
  bool extended = false;
  std::string_view value;
};

// What follows "name*" in a section's name: "", "N" or "N*".
enum class Form { Plain, Single, Section, Other };

Form formOf(std::string_view rest, Section& section) {
  if (rest.empty()) return Form::Plain;
  if (rest.front() != '*') return Form::Other;
  rest.remove_prefix(1);
  if (rest.empty()) return Form::Single;
  size_t digits = 0;
  unsigned long number = 0;
  // The limit of six digits keeps number from overflowing. A seventh stays in rest and makes the
  // name Other. "*12*" gives number 12 with extended set; "*12" gives the same number without it.
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9' && digits < 6) {
    number = number * 10 + static_cast<unsigned long>(rest[digits] - '0');
    ++digits;
  }
  if (digits == 0) return Form::Other;
  rest.remove_prefix(digits);
  if (!rest.empty() && rest != "*") return Form::Other;
  section.number = number;
  section.extended = !rest.empty();
  return Form::Section;
}

// Joins extended text: charset'language'bytes for the first piece.
std::string fromExtended(const std::vector<Section>& sections) {
  std::string bytes;
  std::string_view charset;
  bool first = true;
  for (const Section& s : sections) {
    std::string_view value = s.value;
    // Only the lowest-numbered piece may name the charset. "utf-8'en'a%20b" sets charset to
    // "utf-8" and leaves "a%20b"; without two quotes the value stays whole and charset stays
    // empty.
    if (s.extended && first) {
      const size_t q1 = value.find('\'');
      const size_t q2 = q1 == std::string_view::npos ? q1 : value.find('\'', q1 + 1);
      if (q2 != std::string_view::npos) {
        charset = value.substr(0, q1);
        value.remove_prefix(q2 + 1);
      }
    }
    first = false;
    if (s.extended) {
      appendPercentDecoded(value, bytes);
    } else {
      bytes += value;
    }
  }
  std::string out;
  // Conversion waits until all the bytes are joined, since one character's bytes may be spread
  // over two sections.
  if (charset.empty() || !appendLabelledAsUtf8(charset, bytes, out)) appendUnlabelled(out, bytes);
  return out;
}

}  // namespace

std::optional<std::string> parameterValueUtf8(std::span<const ParameterText> parameters,
                                              std::string_view name) {
  std::optional<std::string_view> plain;
  std::optional<std::string_view> single;
  std::vector<Section> sections;
  for (const ParameterText& parameter : parameters) {
    const std::string_view pname = trimmed(parameter.name);
    // A longer name passes this test too: looking for "name", "name2" leaves "2", which formOf
    // reports as Other.
    if (!startsWithNoCase(pname, name)) continue;
    Section section;
    switch (formOf(pname.substr(name.size()), section)) {
      case Form::Plain:
        if (!plain) plain = parameter.value;
        break;
      case Form::Single:
        if (!single) single = parameter.value;
        break;
      case Form::Section: {
        const bool repeated = std::any_of(sections.begin(), sections.end(),
                                          [&](const Section& s) { return s.number == section.number; });
        // The star plays no part in the comparison: "name*1" and "name*1*" are the same section,
        // and the earlier one wins.
        if (!repeated) {
          section.value = parameter.value;
          sections.push_back(section);
        }
        break;
      }
      case Form::Other:
        break;
    }
  }
  if (!sections.empty()) {
    std::stable_sort(sections.begin(), sections.end(),
                     [](const Section& a, const Section& b) { return a.number < b.number; });
    return fromExtended(sections);
  }
  // Handled as a lone extended section 0, so its charset prefix is read in the same way.
  if (single) return fromExtended({Section{0, true, *single}});
  if (plain) return decodeHeaderText(*plain);
  return std::nullopt;
}

namespace {

bool isAttributeChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~!$&+^`|#").find(static_cast<char>(c)) != std::string_view::npos;
}

void appendPercentEncoded(std::string_view bytes, std::string& out) {
  static const char kHex[] = "0123456789ABCDEF";
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (isAttributeChar(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

}  // namespace

std::vector<std::string> extendedParameterPieces(std::string_view name, std::string_view utf8,
                                                 size_t maxPiece) {
  std::string whole = std::string(name) + "*=utf-8''";
  appendPercentEncoded(utf8, whole);
  if (whole.size() <= maxPiece) return {whole};
  std::vector<std::string> pieces;
  size_t start = 0;
  // The second condition yields one piece even for an empty value, when the name alone makes whole
  // too long.
  while (start < utf8.size() || pieces.empty()) {
    std::string piece = std::string(name) + "*" + std::to_string(pieces.size()) + "*=";
    if (pieces.empty()) piece += "utf-8''";
    const size_t head = piece.size();
    size_t end = start;
    while (end < utf8.size()) {
      // At least one byte is taken, so a reported length of 0 cannot stall the loop.
      const size_t n = std::max<size_t>(1, utf8SequenceLength(utf8.substr(end)));
      std::string encoded;
      appendPercentEncoded(utf8.substr(end, n), encoded);
      // A character's escapes stay together: a two-byte character adds six characters or moves to
      // the next piece. The first character after the head is taken whatever its length; otherwise
      // start would never advance and the outer loop would not end.
      if (piece.size() + encoded.size() > maxPiece && piece.size() > head) break;
      piece += encoded;
      end += n;
    }
    pieces.push_back(std::move(piece));
    start = end;
  }
  return pieces;
}

}  // namespace kvo
