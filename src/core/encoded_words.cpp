/*
 * Turns header text into UTF-8 from encoded words, and back into such words for writing. Decoding
 * strips folds, tries each "=?" with readWord and gathers the bytes of neighbouring words of one
 * charset in a pending buffer, which is converted when the charset changes, plain text intervenes
 * or the value ends. Encoding picks Q or B once for the whole text by comparing computed lengths,
 * cuts it at character boundaries and folds between words. qLength and bLength must predict
 * exactly what appendQ and appendB write, since the length limit rests on them.
 */
#include "core/encoded_words.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/charset_conversion.h"
#include "core/utf8_text.h"

namespace kvo {

namespace {

struct EncodedWord {
  size_t end = 0;  // position after the closing "?="
  // A view into the text given to readWord, so that text must outlive the word.
  std::string_view charset;
  std::string bytes;  // the decoded bytes, still in charset
};

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Base64 as mailers send it: padding may be missing; anything but the
// alphabet before the padding makes the word undecodable.
bool decodeB(std::string_view text, std::string& out) {
  // Collects six bits a character and writes three bytes at every fourth. On failure out may
  // already hold some bytes; readWord then drops the whole word.
  uint32_t bits = 0;
  int count = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] != '='; ++i) {
    const int v = base64Value(text[i]);
    if (v < 0) return false;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      out += static_cast<char>((bits >> 16) & 0xFF);
      out += static_cast<char>((bits >> 8) & 0xFF);
      out += static_cast<char>(bits & 0xFF);
      bits = 0;
      count = 0;
    }
  }
  // After the first "=" only more "=" may follow; their number is not checked.
  for (; i < text.size(); ++i) {
    if (text[i] != '=') return false;
  }
  // One left-over character carries six bits, too few for a byte. Two carry 12 bits, of which the
  // low 4 are dropped; three carry 18, of which the low 2 are dropped: "TWE" gives "Ma".
  if (count == 1) return false;
  if (count == 2) out += static_cast<char>((bits >> 4) & 0xFF);
  if (count == 3) {
    out += static_cast<char>((bits >> 10) & 0xFF);
    out += static_cast<char>((bits >> 2) & 0xFF);
  }
  return true;
}

// Q: "_" is a space, "=XX" a byte; an "=" without two hex digits stays.
void decodeQ(std::string_view text, std::string& out) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      out += ' ';
    } else if (c == '=' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
}

// The encoded word that starts at text[at] ("=?" already seen), or none.
std::optional<EncodedWord> readWord(std::string_view text, size_t at) {
  size_t i = at + 2;
  const size_t charsetStart = i;
  // The charset must be printable ASCII without spaces, so a stray "=?" in ordinary text is soon
  // given up.
  while (i < text.size() && text[i] != '?') {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c <= ' ' || c >= 127) return std::nullopt;
    ++i;
  }
  // Needs a charset, one encoding letter and a "?" right after it. The size test also covers a
  // charset that ran to the end of the text.
  if (i == charsetStart || i + 2 >= text.size() || text[i + 2] != '?') return std::nullopt;
  const char encoding = text[i + 1];
  std::string_view charset = text.substr(charsetStart, i - charsetStart);
  charset = charset.substr(0, charset.find('*'));  // "utf-8*en": the language plays no part
  const size_t dataStart = i + 3;
  // The search starts after the "?" that opens the data, so Q data beginning with "=" is not taken
  // for the end of the word.
  const size_t close = text.find("?=", dataStart);
  if (close == std::string_view::npos || charset.empty()) return std::nullopt;
  const std::string_view data = text.substr(dataStart, close - dataStart);
  EncodedWord word;
  word.end = close + 2;
  word.charset = charset;
  if (encoding == 'B' || encoding == 'b') {
    if (!decodeB(data, word.bytes)) return std::nullopt;
  } else if (encoding == 'Q' || encoding == 'q') {
    decodeQ(data, word.bytes);
  } else {
    return std::nullopt;
  }
  // An unknown charset refuses the word here, so decodeHeaderText leaves it in the text as
  // written.
  if (!encodingForLabel(charset)) return std::nullopt;
  return word;
}

bool allWhite(std::string_view text) {
  for (char c : text) {
    if (!isWhite(c)) return false;
  }
  return true;
}

// Compares what the labels resolve to, not their spelling, so two names of one encoding count as
// the same.
bool sameLabel(std::string_view a, std::string_view b) { return encodingForLabel(a) == encodingForLabel(b); }

// Drops only CR LF pairs; the white space that follows a fold stays, as does a lone CR or LF.
std::string withoutFolds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

// "=", "?" and "_" are left out because they have a meaning inside a Q word. Space is left out
// too; qLength and appendQ treat it separately, as one "_".
bool isQLiteral(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' || c == '*' ||
         c == '+' || c == '-' || c == '/';
}

size_t qLength(std::string_view bytes) {
  size_t n = 0;
  for (char c : bytes) n += isQLiteral(static_cast<unsigned char>(c)) || c == ' ' ? size_t{1} : size_t{3};
  return n;
}

// Four characters for each started group of three bytes, padding included: 4 bytes give 8.
size_t bLength(size_t bytes) { return (bytes + 2) / 3 * 4; }

void appendQ(std::string_view bytes, std::string& out) {
  static const char kHex[] = "0123456789ABCDEF";
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (isQLiteral(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '_';
    } else {
      out += '=';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

void appendB(std::string_view bytes, std::string& out) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t v = 0;
    for (size_t k = 0; k < 3; ++k) {
      // Missing bytes count as zero and their characters become "=" below: the single byte "M"
      // gives "TQ==". The cast keeps bytes from 0x80 up from spreading sign bits over the group.
      v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out += n > 2 ? kAlphabet[v & 63] : '=';
  }
}

constexpr std::string_view kQStart = "=?UTF-8?Q?";
constexpr std::string_view kBStart = "=?UTF-8?B?";
constexpr size_t kWordFrame = 12;  // "=?UTF-8?Q?" and "?="

}  // namespace

std::vector<std::string> encodeWords(std::string_view utf8, size_t firstLimit) {
  // On a tie Q is used. For the two bytes of "é" Q needs 6 characters and B 4, so B is chosen.
  const bool useB = bLength(utf8.size()) < qLength(utf8);
  std::vector<std::string> words;
  size_t limit = std::min(firstLimit, kMaxEncodedWord);
  size_t start = 0;
  while (start < utf8.size()) {
    // Take whole characters while the word stays within the limit.
    size_t end = start;
    size_t payload = 0;
    while (end < utf8.size()) {
      // At least one byte is taken each time, or the loop would not advance.
      const size_t n = std::max<size_t>(1, utf8SequenceLength(utf8.substr(end)));
      // B is measured over the whole piece, because its groups run across characters; Q simply
      // adds up character by character.
      const size_t longer = useB ? bLength(end + n - start) : payload + qLength(utf8.substr(end, n));
      // A full word has 75 - 12 = 63 characters for data, which in B means 60 characters or 45
      // bytes. The first character is taken even when it does not fit, so each word makes
      // progress.
      if (kWordFrame + longer > limit && end > start) break;
      payload = longer;
      end += n;
    }
    const std::string_view piece = utf8.substr(start, end - start);
    std::string word(useB ? kBStart : kQStart);
    if (useB) {
      appendB(piece, word);
    } else {
      appendQ(piece, word);
    }
    word += "?=";
    words.push_back(std::move(word));
    start = end;
    // Only the first word shares its line with the header name.
    limit = kMaxEncodedWord;
  }
  return words;
}

std::string headerValueForm(std::string_view value, size_t column) {
  const std::string text = withoutFolds(value);
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // The original value goes back, folds included, not the unfolded copy.
  if (ascii) return std::string(value);
  constexpr size_t kLineLimit = 78;
  size_t room = column < kLineLimit ? kLineLimit - column : 0;
  std::string out;
  // Too little room after a long header name: the words start on the next line.
  constexpr size_t kShortestUsefulWord = kWordFrame + 12;
  // The least useful room is 24: a value at column 54 starts on the same line, one at column 55 on
  // the next, where the leading space leaves 77.
  if (room < kShortestUsefulWord) {
    out = "\r\n ";
    room = kLineLimit - 1;
  }
  bool first = true;
  for (const std::string& word : encodeWords(text, room)) {
    if (!first) out += "\r\n ";
    out += word;
    first = false;
  }
  return out;
}

std::string decodeHeaderText(std::string_view value) {
  const std::string unfolded = withoutFolds(value);
  const std::string_view text = unfolded;
  std::string out;
  std::string pending;  // bytes of adjacent words in one charset, not yet converted
  std::string_view pendingCharset;
  // An empty pendingCharset means nothing is waiting, as readWord never gives an empty charset.
  // Bytes that cannot be converted by their label are added as unlabelled text.
  auto flush = [&] {
    if (!pendingCharset.empty() && !appendLabelledAsUtf8(pendingCharset, pending, out)) {
      appendUnlabelled(out, pending);
    }
    pending.clear();
    pendingCharset = {};
  };
  size_t plainStart = 0;
  bool afterWord = false;
  for (size_t i = text.find("=?"); i != std::string_view::npos; i = text.find("=?", i)) {
    auto word = readWord(text, i);
    if (!word) {
      // plainStart stays put, so the refused "=?" is later copied as plain text.
      ++i;
      continue;
    }
    const std::string_view between = text.substr(plainStart, i - plainStart);
    // White space is dropped only between two decoded words. Otherwise the pending bytes must go
    // out first, to keep the text in order.
    if (!(afterWord && allWhite(between))) {
      flush();
      appendUnlabelled(out, between);
    }
    if (!pendingCharset.empty() && !sameLabel(pendingCharset, word->charset)) flush();
    pendingCharset = word->charset;
    pending += word->bytes;
    i = plainStart = word->end;
    afterWord = true;
  }
  flush();
  appendUnlabelled(out, text.substr(plainStart));
  return out;
}

}  // namespace kvo
