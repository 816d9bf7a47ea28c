#include "core/base64.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/decode_blocks.h"
#include "core/encode_blocks.h"
#include "platform/large_pages.h"

namespace kvo {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kGroupsPerLine = 19;  // 76 characters
constexpr uint8_t kNotInAlphabet = 0x80;

constexpr std::array<uint8_t, 256> makeDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table) entry = kNotInAlphabet;
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<uint8_t, 256> kDecode = makeDecodeTable();

// For the fast path: the contribution of a character at each place of a
// group to the three output bytes, byte 0 in the low bits. A character
// outside the alphabet sets bit 24, which no valid contribution touches.
struct PlaceTables {
  std::array<uint32_t, 256> place[4];
};
constexpr uint32_t kInvalidPlace = 0x01FFFFFF;

constexpr PlaceTables makePlaceTables() {
  PlaceTables tables{};
  for (auto& place : tables.place) {
    for (auto& entry : place) entry = kInvalidPlace;
  }
  for (uint32_t v = 0; v < 64; ++v) {
    const auto c = static_cast<unsigned char>(kAlphabet[v]);
    tables.place[0][c] = v << 2;
    tables.place[1][c] = v >> 4 | (v & 15) << 12;
    tables.place[2][c] = (v >> 2) << 8 | (v & 3) << 22;
    tables.place[3][c] = v << 16;
  }
  return tables;
}
constexpr PlaceTables kPlace = makePlaceTables();

// Two alphabet characters for every 12-bit value, so a group of three bytes
// takes two look-ups.
constexpr std::array<std::array<char, 2>, 4096> makePairTable() {
  std::array<std::array<char, 2>, 4096> table{};
  for (size_t v = 0; v < 4096; ++v) table[v] = {kAlphabet[v >> 6], kAlphabet[v & 63]};
  return table;
}
constexpr std::array<std::array<char, 2>, 4096> kPairs = makePairTable();

size_t encodedSize(size_t count) {
  if (count == 0) return 0;
  const size_t chars = (count + 2) / 3 * 4;
  return chars + 2 * ((chars - 1) / 76);
}

// The longest possible result: three bytes per four characters, and two for
// an incomplete group of three at the end.
size_t decodedSizeBound(size_t count) { return count / 4 * 3 + 2; }

// Six bytes from in as the top 48 bits of a 64-bit value; reads eight.
uint64_t bigEndianSix(const unsigned char* in) {
  uint64_t w = 0;
  std::memcpy(&w, in, 8);
  if constexpr (std::endian::native == std::endian::little) {
#if defined(__GNUC__) || defined(__clang__)
    w = __builtin_bswap64(w);
#else
    w = (w & 0x00000000FFFFFFFFu) << 32 | w >> 32;
    w = (w & 0x0000FFFF0000FFFFu) << 16 | (w >> 16 & 0x0000FFFF0000FFFFu);
    w = (w & 0x00FF00FF00FF00FFu) << 8 | (w >> 8 & 0x00FF00FF00FF00FFu);
#endif
  }
  return w;
}

void putPair(char* out, uint64_t twelveBits) { std::memcpy(out, kPairs[twelveBits & 0xFFF].data(), 2); }

// One whole line: 57 bytes give 76 characters (no line break). Nine steps of
// six bytes, each read as eight, stay inside the line's bytes; the last three
// bytes make the nineteenth group.
void encodeLine(const unsigned char* in, char* out) {
  for (size_t step = 0; step < 9; ++step, in += 6, out += 8) {
    const uint64_t w = bigEndianSix(in);
    putPair(out, w >> 52);
    putPair(out + 2, w >> 40);
    putPair(out + 4, w >> 28);
    putPair(out + 6, w >> 16);
  }
  const uint32_t w = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
  putPair(out, w >> 12);
  putPair(out + 2, w);
}

// The lines that another follows, each with its CR LF, a block of lines at
// a time where the processor allows; then the last line, whole or not, group
// by group.
char* encodeInto(const unsigned char* in, size_t count, char* out) {
  constexpr size_t kLineBytes = 3 * kGroupsPerLine;
  constexpr size_t kLineChars = 4 * kGroupsPerLine + 2;
  if (count == 0) return out;
  const unsigned char* const end = in + count;
  const size_t brokenLines = (count - 1) / kLineBytes;
  size_t line = encode_blocks::encodeBase64Lines(in, brokenLines, out);
  in += line * kLineBytes;
  out += line * kLineChars;
  for (; line < brokenLines; ++line, in += kLineBytes, out += kLineChars) {
    encodeLine(in, out);
    out[kLineChars - 2] = '\r';
    out[kLineChars - 1] = '\n';
  }
  const unsigned char* const fullEnd = in + static_cast<size_t>(end - in) / 3 * 3;
  for (; in != fullEnd; in += 3, out += 4) {
    const uint32_t w = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
    putPair(out, w >> 12);
    putPair(out + 2, w);
  }
  const size_t rest = static_cast<size_t>(end - in);
  if (rest != 0) {
    const uint32_t w = uint32_t{in[0]} << 16 | (rest == 2 ? uint32_t{in[1]} << 8 : 0);
    out[0] = kAlphabet[w >> 18];
    out[1] = kAlphabet[(w >> 12) & 63];
    out[2] = rest == 2 ? kAlphabet[(w >> 6) & 63] : '=';
    out[3] = '=';
    out += 4;
  }
  return out;
}

// The three bytes of the group at in, or a value with bit 24 set when one of
// its characters is outside the alphabet.
uint32_t placeValue(const unsigned char* in) {
  return kPlace.place[0][in[0]] | kPlace.place[1][in[1]] | kPlace.place[2][in[2]] | kPlace.place[3][in[3]];
}

// Where decoded bytes go: a buffer with room for them all, or only a count.
struct ByteWriter {
  char* out;
  char* const end;
  void byte(uint8_t value) { *out++ = static_cast<char>(value); }
  // The three bytes of a fast-path group; the little-endian form stores
  // four where a spare byte follows.
  // A run of whole groups from in.
  decode_blocks::Base64Run run(const unsigned char* in, const unsigned char* stop) {
    const decode_blocks::Base64Run done =
        decode_blocks::decodeBase64Run(in, stop, out, static_cast<size_t>(end - out));
    out += done.bytes;
    return done;
  }
  void group(uint32_t bytes) {
    if (std::endian::native == std::endian::little && end - out >= 4) {
      std::memcpy(out, &bytes, 4);
      out += 3;
    } else {
      byte(static_cast<uint8_t>(bytes & 0xFF));
      byte(static_cast<uint8_t>((bytes >> 8) & 0xFF));
      byte(static_cast<uint8_t>((bytes >> 16) & 0xFF));
    }
  }
};

struct ByteCounter {
  size_t count = 0;
  void byte(uint8_t) { ++count; }
  void group(uint32_t) { count += 3; }
  decode_blocks::Base64Run run(const unsigned char* in, const unsigned char* stop) {
    const decode_blocks::Base64Run done = decode_blocks::countBase64Run(in, stop);
    count += done.bytes;
    return done;
  }
};

// Writes the bytes of one group of four characters; each adjacent pair of
// alphabet characters gives one byte.
template <class Out>
void decodeGroup(const unsigned char* group, size_t size, Out& out) {
  const uint8_t v0 = kDecode[group[0]];
  const uint8_t v1 = size > 1 ? kDecode[group[1]] : kNotInAlphabet;
  const uint8_t v2 = size > 2 ? kDecode[group[2]] : kNotInAlphabet;
  const uint8_t v3 = size > 3 ? kDecode[group[3]] : kNotInAlphabet;
  if (((v0 | v1) & kNotInAlphabet) == 0) out.byte(static_cast<uint8_t>((v0 << 2 | v1 >> 4) & 0xFF));
  if (((v1 | v2) & kNotInAlphabet) == 0) out.byte(static_cast<uint8_t>((v1 << 4 | v2 >> 2) & 0xFF));
  if (((v2 | v3) & kNotInAlphabet) == 0) out.byte(static_cast<uint8_t>((v2 << 6 | v3) & 0xFF));
}

// Careful path: fills group (which holds filled characters) character by
// character from in, skipping CR LF pairs; gives how many it holds.
size_t fillGroup(const unsigned char*& in, const unsigned char* end, unsigned char* group, size_t filled) {
  while (in != end && filled < 4) {
    if (in[0] == '\r' && end - in >= 2 && in[1] == '\n') {
      in += 2;
    } else {
      group[filled++] = *in++;
    }
  }
  return filled;
}

// Runs of groups are worth handing to the block decoder from this length.
constexpr ptrdiff_t kRunMinimum = 64;

// Takes out by value and gives it back, so that its position stays in a
// register instead of being read again after every store of bytes.
template <class Out>
Out decodeWith(const unsigned char* in, size_t count, Out out) {
  const unsigned char* const end = in + count;
  bool lastGroupPadded = false;
  unsigned char group[4];
  size_t filled = 0;
  for (;;) {
    // Common case, at a group boundary: four alphabet characters give three
    // bytes, and a line break between groups is skipped. None of the four is
    // CR, so no CR LF pair can hide inside the group. Long runs of groups go
    // a block at a time where the processor allows it.
    while (end - in >= 4) {
      if (end - in >= kRunMinimum) {
        // A run ends after a group or a line break, never inside a group.
        const decode_blocks::Base64Run done = out.run(in, end);
        in = done.in;
        if (done.bytes != 0) lastGroupPadded = false;
        if (end - in < 4) break;
      }
      const uint32_t bytes = placeValue(in);
      if ((bytes >> 24) != 0) {
        if (in[0] == '\r' && in[1] == '\n') {
          in += 2;
          continue;
        }
        break;
      }
      out.group(bytes);
      in += 4;
      lastGroupPadded = false;
    }
    filled = fillGroup(in, end, group, filled);
    if (filled < 4) break;  // the input ended inside a group
    decodeGroup(group, 4, out);
    lastGroupPadded = group[3] == '=';
    filled = 0;
  }
  // An incomplete group after a padded one is trailing noise.
  if (filled > 0 && !lastGroupPadded) decodeGroup(group, filled, out);
  return out;
}

// out must have room for decodedSizeBound(count) bytes.
char* decodeInto(const unsigned char* in, size_t count, char* out) {
  return decodeWith(in, count, ByteWriter{out, out + decodedSizeBound(count)}).out;
}

}  // namespace

size_t base64EncodedSize(size_t count) { return encodedSize(count); }

char* encodeBase64Into(std::string_view bytes, char* out) {
  return encodeInto(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
}

void appendBase64(std::string_view bytes, std::string& out) {
  const size_t start = out.size();
  out.resize(start + encodedSize(bytes.size()));
  encodeInto(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data() + start);
}

std::string encodeBase64(std::string_view bytes) {
  std::string out;
  appendBase64(bytes, out);
  return out;
}

void decodeBase64(std::string_view text, std::string& out) {
  // Whatever out held is overwritten, so growing it need not clear it first.
  out.reserve(text.empty() ? 0 : decodedSizeBound(text.size()));
  platform::preferLargePages(out.data(), out.capacity());
  out.resize(text.empty() ? 0 : decodedSizeBound(text.size()));
  const char* const written =
      decodeInto(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data());
  out.resize(static_cast<size_t>(written - out.data()));
}

std::string decodeBase64(std::string_view text) {
  std::string out;
  decodeBase64(text, out);
  return out;
}

size_t decodedBase64Size(std::string_view text) {
  return decodeWith(reinterpret_cast<const unsigned char*>(text.data()), text.size(), ByteCounter{}).count;
}

size_t decodeBase64Into(std::string_view text, char* out, size_t room) {
  const char* const written = decodeWith(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                         ByteWriter{out, out + room})
                                  .out;
  return static_cast<size_t>(written - out);
}

}  // namespace kvo
