#include "core/quoted_printable.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/decode_blocks.h"

namespace kvo {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr size_t kSoftLimit = 75;  // characters before a soft break's "="
constexpr uint8_t kNoHexValue = 0xFF;

constexpr std::array<bool, 256> makeEscapeTable() {
  std::array<bool, 256> table{};
  for (size_t byte = 0; byte < 256; ++byte) table[byte] = byte < 33 || byte > 126;
  for (char byte : std::string_view("=!\"#$-@[\\]^`{|}~")) table[static_cast<unsigned char>(byte)] = true;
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

// An escape or a plain byte as it is written: up to three characters and
// their count, in four bytes that the writer stores whole (the count lands
// where the next slot goes, or in the spare bytes).
struct Output {
  std::array<char, 3> chars;
  uint8_t width;
};
static_assert(sizeof(Output) == 4);
constexpr size_t kSlotSpare = 3;  // a slot stored whole after the last character

constexpr std::array<Output, 256> makeOutputTable() {
  std::array<Output, 256> table{};
  for (size_t byte = 0; byte < 256; ++byte) {
    if (kEscaped[byte]) {
      table[byte] = {{'=', kHexDigits[byte >> 4], kHexDigits[byte & 15]}, 3};
    } else {
      table[byte] = {{static_cast<char>(byte), 0, 0}, 1};
    }
  }
  return table;
}
constexpr std::array<Output, 256> kOutput = makeOutputTable();

struct CountingSink {
  size_t size = 0;
  size_t position() const { return size; }
  void put(const Output& output) { size += output.width; }
  void putSoftBreak() { size += 3; }
  void putLineBreak() { size += 2; }
};

// Counts the dots that begin a line of the encoded text too: SMTP doubles them.
struct DotCountingSink {
  size_t size = 0;
  size_t position() const { return size; }
  size_t lineStartDots = 0;
  bool lineStart;
  void put(const Output& output) {
    if (lineStart && output.chars[0] == '.') ++lineStartDots;
    lineStart = false;
    size += output.width;
  }
  void putSoftBreak() {
    size += 3;
    lineStart = true;
  }
  void putLineBreak() {
    size += 2;
    lineStart = true;
  }
};

// Writes into a buffer with room for the worst case and kSlotSpare bytes
// more, so that every slot is stored whole.
struct WritingSink {
  char* out;
  uintptr_t position() const { return reinterpret_cast<uintptr_t>(out); }
  void put(const Output& output) {
    std::memcpy(out, &output, sizeof output);
    out += output.width;
  }
  void putSoftBreak() {
    std::memcpy(out, "=\r\n", 3);
    out += 3;
  }
  void putLineBreak() {
    std::memcpy(out, "\r\n", 2);
    out += 2;
  }
};

// Room for the encoded form of count bytes: at most three characters a byte,
// a soft break at most once per 25 bytes, and the spare bytes of a slot.
size_t writingRoom(size_t count) { return 3 * count + 3 * (count / 25 + 2) + kSlotSpare; }

// Puts bytes from in while any byte still fits on the line (three
// characters at most) and the byte is no CR of a text, which needs a closer
// look; returns where it stopped. Here no byte needs the line rule.
template <bool TextMode, class Sink>
const unsigned char* putWhileAnyByteFits(const unsigned char* in, const unsigned char* stop, Sink& sink,
                                         size_t& length) {
  if (length + 3 > kSoftLimit) return in;
  const auto start = sink.position();
  const auto last = start + (kSoftLimit - 3 - length);  // the last place a byte may start
  if (stop - in > static_cast<ptrdiff_t>(kSoftLimit)) {
    // The line is full before the input ends: every byte adds a character.
    while (sink.position() <= last && !(TextMode && *in == '\r')) sink.put(kOutput[*in++]);
  } else {
    while (in < stop && sink.position() <= last && !(TextMode && *in == '\r')) sink.put(kOutput[*in++]);
  }
  length += static_cast<size_t>(sink.position() - start);
  return in;
}

// The one encoder, run once to count and once to write, so that both passes
// follow the same line rule. A byte goes on the current line when it fits
// within kSoftLimit characters, or within one more when it is the last
// before a line break of the text; otherwise a soft break comes first.
// It encodes from in up to stop, looking ahead up to end (the end of the
// whole text), with the current line's length in lineLength, and returns
// where it stopped: stop, or one past it when a CR LF straddled stop.
template <bool TextMode, class Sink>
const unsigned char* encode(const unsigned char* in, const unsigned char* stop, const unsigned char* end,
                            Sink& outerSink, size_t& lineLength) {
  // A copy the compiler keeps in registers: the sink's bytes could
  // otherwise alias the sink itself.
  Sink sink = outerSink;
  auto lineBreakAt = [end](const unsigned char* p) {
    return TextMode && end - p >= 2 && p[0] == '\r' && p[1] == '\n';
  };
  size_t length = lineLength;
  while (in < stop) {
    in = putWhileAnyByteFits<TextMode>(in, stop, sink, length);
    if (in == stop) break;
    if (TextMode && *in == '\r' && lineBreakAt(in)) {
      sink.putLineBreak();
      length = 0;
      in += 2;
      continue;
    }
    const Output& output = kOutput[*in];
    if (length + output.width > kSoftLimit &&
        !(length + output.width == kSoftLimit + 1 && lineBreakAt(in + 1))) {
      sink.putSoftBreak();
      length = 0;
    }
    sink.put(output);
    length += output.width;
    ++in;
  }
  lineLength = length;
  outerSink = sink;
  return in;
}

template <class Sink>
const unsigned char* encode(const unsigned char* in, const unsigned char* stop, const unsigned char* end,
                            bool textMode, Sink& sink, size_t& lineLength) {
  return textMode ? encode<true>(in, stop, end, sink, lineLength)
                  : encode<false>(in, stop, end, sink, lineLength);
}

template <class Sink>
void encode(const unsigned char* in, size_t count, bool textMode, Sink& sink) {
  size_t lineLength = 0;
  encode(in, in + count, in + count, textMode, sink, lineLength);
}

// A byte that the decoder keeps as it is, outside an escape.
constexpr std::array<uint8_t, 256> makeKeepTable() {
  std::array<uint8_t, 256> table{};
  for (size_t byte = 0; byte < 256; ++byte)
    table[byte] = byte == ' ' || byte == '\t' || (byte >= 33 && byte <= 126) ? 1 : 0;
  table['='] = 0;
  return table;
}
constexpr std::array<uint8_t, 256> kKeep = makeKeepTable();

// One step of the decoder at in, for every case; returns the new position.
const unsigned char* decodeStep(const unsigned char* in, const unsigned char* end, char*& out) {
  const unsigned char c = *in;
  if (kKeep[c]) {
    *out++ = static_cast<char>(c);
    return in + 1;
  }
  if (c == '\r') {
    if (end - in >= 2 && in[1] == '\n') {
      *out++ = '\r';
      *out++ = '\n';
      return in + 2;
    }
    return in + 1;  // a bare CR
  }
  if (c != '=') return in + 1;  // other bytes that cannot stand in the text
  if (end - in == 1) {
    *out++ = '=';
    return in + 1;
  }
  const uint8_t high = kHexValue[in[1]];
  if (high != kNoHexValue) {
    const uint8_t low = end - in >= 3 ? kHexValue[in[2]] : kNoHexValue;
    if (low != kNoHexValue) {
      *out++ = static_cast<char>(high << 4 | low);
      return in + 3;
    }
    *out++ = static_cast<char>(high);
    return in + 2;
  }
  if (in[1] == '\r' && end - in >= 3 && in[2] == '\n') return in + 3;  // soft line break
  *out++ = '=';
  *out++ = static_cast<char>(in[1]);
  return in + 2;
}

// out must have room for count bytes: no step writes more than it reads.
char* decodeInto(const unsigned char* in, size_t count, char* out) {
  const unsigned char* const end = in + count;
  if constexpr (decode_blocks::kQuotedPrintableBlocks) {
    // Runs of bytes kept as they are go sixteen at a time: all sixteen are
    // copied and out moves on by the run. out never runs ahead of in, so the
    // copy stays within the room.
    while (end - in >= 16) {
      const unsigned kept = decode_blocks::keptQuotedPrintable(in);
      std::memcpy(out, in, 16);
      in += kept;
      out += kept;
      if (kept == 16) continue;
      // What ended the run: most often a complete escape.
      if (end - in >= 3 && in[0] == '=' && (kHexValue[in[1]] | kHexValue[in[2]]) < 16) {
        *out++ = static_cast<char>(kHexValue[in[1]] << 4 | kHexValue[in[2]]);
        in += 3;
        continue;
      }
      in = decodeStep(in, end, out);
    }
  }
  while (in != end) {
    // Common case: a complete escape or a byte kept as it is. The step width
    // depends on the first byte alone, which keeps the table look-ups off the
    // chain from one step to the next; anything else takes the step that
    // knows every rule.
    while (end - in >= 3) {
      const unsigned char c = in[0];
      const bool equals = c == '=';
      const uint8_t high = kHexValue[in[1]], low = kHexValue[in[2]];
      if (!(equals ? (high | low) < 16 : kKeep[c] != 0)) break;
      *out++ = equals ? static_cast<char>(high << 4 | low) : static_cast<char>(c);
      in += equals ? 3 : 1;
    }
    if (in == end) break;
    in = decodeStep(in, end, out);
  }
  return out;
}

}  // namespace

void appendQuotedPrintable(std::string_view bytes, std::string& out, bool textMode) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  CountingSink counter;
  encode(in, bytes.size(), textMode, counter);
  const size_t start = out.size();
  out.resize(start + counter.size + kSlotSpare);
  WritingSink writer{out.data() + start};
  encode(in, bytes.size(), textMode, writer);
  out.resize(start + counter.size);
}

size_t quotedPrintableEncodedSize(std::string_view bytes, bool textMode) {
  CountingSink counter;
  encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), textMode, counter);
  return counter.size;
}

std::string encodeQuotedPrintable(std::string_view bytes, bool textMode) {
  std::string out;
  appendQuotedPrintable(bytes, out, textMode);
  return out;
}

void decodeQuotedPrintable(std::string_view text, std::string& out) {
  // Whatever out held is overwritten, so growing it need not clear it first.
  out.resize(text.size());
  const char* const written =
      decodeInto(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data());
  out.resize(static_cast<size_t>(written - out.data()));
}

std::string decodeQuotedPrintable(std::string_view text) {
  std::string out;
  decodeQuotedPrintable(text, out);
  return out;
}

size_t QuotedPrintableEncoder::roomFor(size_t count) { return writingRoom(count); }

char* QuotedPrintableEncoder::encodeInto(std::string_view bytes, size_t& from, size_t upTo, char* out) {
  const auto* base = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t stop = std::min(upTo, bytes.size());
  if (from >= stop) return out;
  WritingSink writer{out};
  const unsigned char* reached =
      kvo::encode(base + from, base + stop, base + bytes.size(), textMode_, writer, lineLength_);
  from = static_cast<size_t>(reached - base);
  return writer.out;
}

void QuotedPrintableEncoder::encode(std::string_view bytes, size_t& from, size_t upTo, std::string& out) {
  const size_t stop = std::min(upTo, bytes.size());
  if (from >= stop) return;
  const size_t start = out.size();
  out.resize(start + roomFor(stop - from));
  char* const written = encodeInto(bytes, from, upTo, out.data() + start);
  out.resize(static_cast<size_t>(written - out.data()));
}

QuotedPrintableCount countQuotedPrintable(std::string_view bytes, bool textMode, bool atLineStart) {
  DotCountingSink counter{0, 0, atLineStart};
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  encode(in, bytes.size(), textMode, counter);
  return {counter.size, counter.lineStartDots};
}

}  // namespace kvo
