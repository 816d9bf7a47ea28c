// Both transfer decoders against reference decoders written straight from
// their documented rules, one byte at a time; and each encoder's output
// decodes back to what was encoded.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base64.h"
#include "core/quoted_printable.h"
#include "fuzz_support.h"

namespace {

using kvo::fuzz::check;

// Gives -1 for '=' as well as for bytes outside the alphabet, so referenceGroup treats padding and
// stray characters alike.
int alphabetValue(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Each output byte is built from two neighbouring 6-bit values and is written only when both are
// valid, so a bad character costs just the bytes it touches. "TWE=" gives 19, 22, 4, -1: the first
// byte is 76 | 1 = 77 ('M'), the second (352 | 1) & 0xFF = 97 ('a'), and the third is skipped.
void referenceGroup(const unsigned char* group, size_t size, std::string& out) {
  int v[4] = {-1, -1, -1, -1};
  for (size_t i = 0; i < size; ++i) v[i] = alphabetValue(group[i]);
  if (v[0] >= 0 && v[1] >= 0) out += static_cast<char>(((v[0] << 2) | (v[1] >> 4)) & 0xFF);
  if (v[1] >= 0 && v[2] >= 0) out += static_cast<char>(((v[1] << 4) | (v[2] >> 2)) & 0xFF);
  if (v[2] >= 0 && v[3] >= 0) out += static_cast<char>(((v[2] << 6) | v[3]) & 0xFF);
}

std::string referenceBase64(std::string_view text) {
  std::string out;
  unsigned char group[4];
  size_t filled = 0;
  bool lastPadded = false;
  for (size_t at = 0; at < text.size(); ++at) {
    // Only a full CR LF pair is passed over. A lone CR or LF takes a slot in the group and reads
    // there as -1.
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
      ++at;
      continue;
    }
    group[filled++] = static_cast<unsigned char>(text[at]);
    if (filled == 4) {
      referenceGroup(group, 4, out);
      lastPadded = group[3] == '=';
      filled = 0;
    }
  }
  // One to three characters left over are decoded as far as they go ("TWE" still gives "Ma"),
  // unless the last full group ended in '=', in which case they are dropped.
  if (filled > 0 && !lastPadded) referenceGroup(group, filled, out);
  return out;
}

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string referenceQuotedPrintable(std::string_view text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    const size_t left = text.size() - at;
    if (c == '=') {
      if (left == 1) {
        out += '=';
        at += 1;
      } else if (const int high = hexValue(static_cast<unsigned char>(text[at + 1])); high >= 0) {
        const int low = left >= 3 ? hexValue(static_cast<unsigned char>(text[at + 2])) : -1;
        // One hex digit is enough: "=41" gives 4 * 16 + 1 = 65 and takes three characters, while
        // "=4G" gives the byte 4, takes two and leaves the G to be read as ordinary text.
        out += static_cast<char>(low >= 0 ? high * 16 + low : high);
        at += low >= 0 ? 3 : 2;
      } else if (text[at + 1] == '\r' && left >= 3 && text[at + 2] == '\n') {
        at += 3;
      } else {
        out += '=';
        out += text[at + 1];
        at += 2;
      }
    } else if (c == '\r' && left >= 2 && text[at + 1] == '\n') {
      out += "\r\n";
      at += 2;
    } else {
      // Bare CR or LF, other control bytes and bytes from 127 up are dropped when they stand
      // unescaped.
      if (c == ' ' || c == '\t' || (c >= 33 && c <= 126)) out += static_cast<char>(c);
      at += 1;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check(kvo::decodeBase64(input) == referenceBase64(input), "base64 decodes by its rules");
  check(kvo::decodeQuotedPrintable(input) == referenceQuotedPrintable(input),
        "quoted-printable decodes by its rules");
  const std::string encoded = kvo::encodeBase64(input);
  check(encoded.size() == kvo::base64EncodedSize(input.size()), "base64 size is announced exactly");
  check(kvo::decodeBase64(encoded) == input, "base64 round trip");
  for (const bool textMode : {true, false}) {
    const std::string qp = kvo::encodeQuotedPrintable(input, textMode);
    check(qp.size() == kvo::quotedPrintableEncodedSize(input, textMode), "quoted-printable size announced");
    check(kvo::decodeQuotedPrintable(qp) == input, "quoted-printable round trip");
    size_t lineStart = 0;
    for (size_t at = qp.find("\r\n"); at != std::string::npos; at = qp.find("\r\n", lineStart)) {
      check(at - lineStart <= 76, "quoted-printable lines stay within 76 characters");
      lineStart = at + 2;
    }
    // The loop measures only lines closed by CR LF, so the last one is measured here.
    check(qp.size() - lineStart <= 76, "quoted-printable lines stay within 76 characters");
  }
  return 0;
}
