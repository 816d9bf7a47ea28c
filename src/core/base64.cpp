#include "core/base64.h"

#include <array>
#include <cstddef>
#include <cstdint>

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

size_t encodedSize(size_t count) {
  if (count == 0) return 0;
  const size_t chars = (count + 2) / 3 * 4;
  return chars + 2 * ((chars - 1) / 76);
}

// The longest possible result: three bytes per four characters, and two for
// an incomplete group of three at the end.
size_t decodedSizeBound(size_t count) { return count / 4 * 3 + 2; }

char* encodeInto(const unsigned char* in, size_t count, char* out) {
  size_t groupsOnLine = 0;
  auto lineBreak = [&] {
    if (groupsOnLine == kGroupsPerLine) {
      *out++ = '\r';
      *out++ = '\n';
      groupsOnLine = 0;
    }
    ++groupsOnLine;
  };
  const unsigned char* const fullEnd = in + count / 3 * 3;
  for (; in != fullEnd; in += 3) {
    lineBreak();
    const uint32_t w = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
    out[0] = kAlphabet[w >> 18];
    out[1] = kAlphabet[(w >> 12) & 63];
    out[2] = kAlphabet[(w >> 6) & 63];
    out[3] = kAlphabet[w & 63];
    out += 4;
  }
  const size_t rest = count % 3;
  if (rest != 0) {
    lineBreak();
    const uint32_t w = uint32_t{in[0]} << 16 | (rest == 2 ? uint32_t{in[1]} << 8 : 0);
    out[0] = kAlphabet[w >> 18];
    out[1] = kAlphabet[(w >> 12) & 63];
    out[2] = rest == 2 ? kAlphabet[(w >> 6) & 63] : '=';
    out[3] = '=';
    out += 4;
  }
  return out;
}

// Writes the bytes of one group of four characters; each adjacent pair of
// alphabet characters gives one byte.
char* decodeGroup(const unsigned char* group, size_t size, char* out) {
  const uint8_t v0 = kDecode[group[0]];
  const uint8_t v1 = size > 1 ? kDecode[group[1]] : kNotInAlphabet;
  const uint8_t v2 = size > 2 ? kDecode[group[2]] : kNotInAlphabet;
  const uint8_t v3 = size > 3 ? kDecode[group[3]] : kNotInAlphabet;
  if (((v0 | v1) & kNotInAlphabet) == 0) *out++ = static_cast<char>((v0 << 2 | v1 >> 4) & 0xFF);
  if (((v1 | v2) & kNotInAlphabet) == 0) *out++ = static_cast<char>((v1 << 4 | v2 >> 2) & 0xFF);
  if (((v2 | v3) & kNotInAlphabet) == 0) *out++ = static_cast<char>((v2 << 6 | v3) & 0xFF);
  return out;
}

char* decodeInto(const unsigned char* in, size_t count, char* out) {
  const unsigned char* const end = in + count;
  unsigned char group[4];
  size_t filled = 0;
  bool lastGroupPadded = false;
  while (in != end) {
    if (filled == 0) {
      // Common case: four alphabet characters in a row give three bytes.
      // None of them is CR, so no CR LF pair can hide inside.
      while (end - in >= 4) {
        const uint32_t a = kDecode[in[0]], b = kDecode[in[1]], c = kDecode[in[2]], d = kDecode[in[3]];
        if (((a | b | c | d) & kNotInAlphabet) != 0) break;
        const uint32_t w = a << 18 | b << 12 | c << 6 | d;
        out[0] = static_cast<char>(w >> 16);
        out[1] = static_cast<char>((w >> 8) & 0xFF);
        out[2] = static_cast<char>(w & 0xFF);
        out += 3;
        in += 4;
        lastGroupPadded = false;
      }
      if (in == end) break;
    }
    if (in[0] == '\r' && end - in >= 2 && in[1] == '\n') {
      in += 2;
      continue;
    }
    group[filled++] = *in++;
    if (filled == 4) {
      out = decodeGroup(group, 4, out);
      lastGroupPadded = group[3] == '=';
      filled = 0;
    }
  }
  // An incomplete group after a padded one is trailing noise.
  if (filled > 0 && !lastGroupPadded) out = decodeGroup(group, filled, out);
  return out;
}

}  // namespace

size_t base64EncodedSize(size_t count) { return encodedSize(count); }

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

std::string decodeBase64(std::string_view text) {
  std::string out;
  if (text.empty()) return out;
  out.resize(decodedSizeBound(text.size()));
  const char* const written =
      decodeInto(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data());
  out.resize(static_cast<size_t>(written - out.data()));
  return out;
}

}  // namespace kvo
