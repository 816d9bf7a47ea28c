#include "core/encode_blocks.h"

#include <atomic>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KVO_BASE64_ENCODE_AVX2 1
#endif

namespace kvo::encode_blocks {

namespace {

std::atomic<bool> blocksAllowed{true};

}  // namespace

void allowBlocks(bool allow) { blocksAllowed.store(allow, std::memory_order_relaxed); }

#if defined(KVO_BASE64_ENCODE_AVX2)

namespace {

// The 32 characters of 24 bytes: twelve from low (at offset, 0 or 4, of the
// sixteen read there) and twelve from high, the same way.
__attribute__((target("avx2"))) __m256i encodeStep(const unsigned char* low, const unsigned char* high,
                                                   __m256i spread) {
  const __m256i bytes =
      _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
  // Each group's three bytes as b1 b0 b2 b1 in a 32-bit lane, then the four
  // 6-bit values into the four bytes of the lane, first value lowest.
  const __m256i lanes = _mm256_shuffle_epi8(bytes, spread);
  const __m256i first = _mm256_mulhi_epu16(_mm256_and_si256(lanes, _mm256_set1_epi32(0x0FC0FC00)),
                                           _mm256_set1_epi32(0x04000040));
  const __m256i second = _mm256_mullo_epi16(_mm256_and_si256(lanes, _mm256_set1_epi32(0x003F03F0)),
                                            _mm256_set1_epi32(0x01000010));
  const __m256i values = _mm256_or_si256(first, second);
  // From a value to its character by the range it is in: 0-25 "A", 26-51
  // "a", 52-61 "0", 62 "+", 63 "/". The range's entry is found from the value
  // less 51 (0 for the first two ranges, told apart by a compare).
  const __m256i offsets = _mm256_setr_epi8(
      'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
      '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0, 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
      '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  const __m256i upper =
      _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), values), _mm256_set1_epi8(13));
  const __m256i range = _mm256_or_si256(_mm256_subs_epu8(values, _mm256_set1_epi8(51)), upper);
  return _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, range));
}

__attribute__((target("avx2"))) void encodeLines(const unsigned char* in, size_t lines, char* out) {
  const __m256i atStart = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4,
                                           3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m256i afterFour = _mm256_setr_epi8(5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14, 5, 4, 6,
                                             5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14);
  for (size_t line = 0; line < lines; ++line, in += 57, out += 78) {
    // Bytes 0-23 and 24-47 give characters 0-63; bytes 33-56, read from 29
    // and 41 so as to stay inside the line, give 44-75 over the same
    // characters 44-63 again.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), encodeStep(in, in + 12, atStart));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), encodeStep(in + 24, in + 36, atStart));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 44), encodeStep(in + 29, in + 41, afterFour));
    out[76] = '\r';
    out[77] = '\n';
  }
}

bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2") != 0;
  return have;
}

}  // namespace

size_t encodeBase64Lines(const unsigned char* in, size_t lines, char* out) {
  if (!haveAvx2() || !blocksAllowed.load(std::memory_order_relaxed)) return 0;
  encodeLines(in, lines, out);
  return lines;
}

#else

size_t encodeBase64Lines(const unsigned char*, size_t, char*) { return 0; }

#endif

}  // namespace kvo::encode_blocks
