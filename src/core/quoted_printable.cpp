#include "core/quoted_printable.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kvo {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr size_t kSoftLimit = 75;  // characters before a soft break's "="
constexpr uint8_t kNoHexValue = 0xFF;

constexpr std::array<bool, 256> makeEscapeTable() {
  std::array<bool, 256> table{};
  for (size_t byte = 0; byte < 256; ++byte) table[byte] = byte < 33 || byte > 126;
  for (unsigned char byte : std::string_view("=!\"#$-@[\\]^`{|}~")) table[byte] = true;
  return table;
}
constexpr std::array<bool, 256> kEscaped = makeEscapeTable();

constexpr std::array<uint8_t, 256> makeHexTable() {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table) entry = kNoHexValue;
  for (uint8_t i = 0; i < 10; ++i) table['0' + i] = i;
  for (uint8_t i = 0; i < 6; ++i) {
    table['A' + i] = static_cast<uint8_t>(10 + i);
    table['a' + i] = static_cast<uint8_t>(10 + i);
  }
  return table;
}
constexpr std::array<uint8_t, 256> kHexValue = makeHexTable();

// What the decoder does with a byte outside an escape.
enum class DecodeClass : uint8_t { Drop, Keep, Equals, CarriageReturn };

constexpr std::array<DecodeClass, 256> makeDecodeTable() {
  std::array<DecodeClass, 256> table{};
  for (size_t byte = 0; byte < 256; ++byte) {
    const bool printable = byte == ' ' || byte == '\t' || (byte >= 33 && byte <= 126);
    table[byte] = printable ? DecodeClass::Keep : DecodeClass::Drop;
  }
  table['='] = DecodeClass::Equals;
  table['\r'] = DecodeClass::CarriageReturn;
  return table;
}
constexpr std::array<DecodeClass, 256> kDecodeClass = makeDecodeTable();

// Counts the encoded size into a number.
struct CountingSink {
  size_t size = 0;
  void put(char) { ++size; }
  void putEscape(unsigned char) { size += 3; }
  void putRun(const unsigned char*, size_t n) { size += n; }
  void putLineBreak() { size += 2; }
};

struct WritingSink {
  char* out;
  void put(char c) { *out++ = c; }
  void putEscape(unsigned char byte) {
    out[0] = '=';
    out[1] = kHexDigits[byte >> 4];
    out[2] = kHexDigits[byte & 15];
    out += 3;
  }
  void putRun(const unsigned char* run, size_t n) {
    std::memcpy(out, run, n);
    out += n;
  }
  void putLineBreak() {
    out[0] = '\r';
    out[1] = '\n';
    out += 2;
  }
};

// The one encoder; run once to count and once to write, so that both passes
// follow the same line rule.
template <class Sink>
void encode(const unsigned char* in, size_t count, bool textMode, Sink& sink) {
  const unsigned char* const end = in + count;
  size_t lineLength = 0;
  auto hardBreakAt = [&](const unsigned char* p) {
    return textMode && end - p >= 2 && p[0] == '\r' && p[1] == '\n';
  };
  while (in != end) {
    if (hardBreakAt(in)) {
      sink.putLineBreak();
      lineLength = 0;
      in += 2;
      continue;
    }
    if (!kEscaped[*in]) {
      // A run of plain bytes as far as the soft limit allows.
      const unsigned char* run = in;
      const unsigned char* const stop = run + std::min<size_t>(static_cast<size_t>(end - run),
                                                               kSoftLimit - std::min(lineLength, kSoftLimit));
      while (run != stop && !kEscaped[*run]) ++run;
      if (run != in) {
        sink.putRun(in, static_cast<size_t>(run - in));
        lineLength += static_cast<size_t>(run - in);
        in = run;
        continue;
      }
      // The line is full: the byte may still close it when a line break follows.
      if (hardBreakAt(in + 1)) {
        sink.put(static_cast<char>(*in++));
        ++lineLength;
        continue;
      }
    } else {
      if (lineLength + 3 <= kSoftLimit || (lineLength + 3 == kSoftLimit + 1 && hardBreakAt(in + 1))) {
        sink.putEscape(*in++);
        lineLength += 3;
        continue;
      }
    }
    sink.put('=');
    sink.putLineBreak();
    lineLength = 0;
  }
}

}  // namespace

size_t quotedPrintableEncodedSize(std::string_view bytes, bool textMode) {
  CountingSink counter;
  encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), textMode, counter);
  return counter.size;
}

void appendQuotedPrintable(std::string_view bytes, std::string& out, bool textMode) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  CountingSink counter;
  encode(in, bytes.size(), textMode, counter);
  const size_t start = out.size();
  out.resize(start + counter.size);
  WritingSink writer{out.data() + start};
  encode(in, bytes.size(), textMode, writer);
}

std::string encodeQuotedPrintable(std::string_view bytes, bool textMode) {
  std::string out;
  appendQuotedPrintable(bytes, out, textMode);
  return out;
}

std::string decodeQuotedPrintable(std::string_view text) {
  std::string decoded;
  if (text.empty()) return decoded;
  // No step writes more bytes than it reads.
  decoded.resize(text.size());
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = in + text.size();
  char* out = decoded.data();
  while (in != end) {
    switch (kDecodeClass[*in]) {
      case DecodeClass::Keep: {
        const unsigned char* run = in + 1;
        while (run != end && kDecodeClass[*run] == DecodeClass::Keep) ++run;
        std::memcpy(out, in, static_cast<size_t>(run - in));
        out += run - in;
        in = run;
        break;
      }
      case DecodeClass::Drop:
        ++in;
        break;
      case DecodeClass::CarriageReturn:
        if (end - in >= 2 && in[1] == '\n') {
          *out++ = '\r';
          *out++ = '\n';
          in += 2;
        } else {
          ++in;  // a bare CR
        }
        break;
      case DecodeClass::Equals: {
        if (end - in == 1) {
          *out++ = '=';
          ++in;
          break;
        }
        const uint8_t high = kHexValue[in[1]];
        if (high != kNoHexValue) {
          const uint8_t low = end - in >= 3 ? kHexValue[in[2]] : kNoHexValue;
          if (low != kNoHexValue) {
            *out++ = static_cast<char>(high << 4 | low);
            in += 3;
          } else {
            *out++ = static_cast<char>(high);
            in += 2;
          }
        } else if (in[1] == '\r' && end - in >= 3 && in[2] == '\n') {
          in += 3;  // soft line break
        } else {
          *out++ = '=';
          *out++ = static_cast<char>(in[1]);
          in += 2;
        }
        break;
      }
    }
  }
  decoded.resize(static_cast<size_t>(out - decoded.data()));
  return decoded;
}

}  // namespace kvo
