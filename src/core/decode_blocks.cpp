#include "core/decode_blocks.h"

#include <bit>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KVO_BASE64_AVX2 1
#endif

namespace kvo::decode_blocks {

#if defined(KVO_BASE64_AVX2)

namespace {

// One block of 32 characters: which of them are in the alphabet (a bit
// each) and, when decoding, their bytes.
struct Block {
  __m256i text;
  uint32_t valid;
};

__attribute__((target("avx2"))) Block readBlock(const unsigned char* in) {
  const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble);
  const __m256i low = _mm256_and_si256(text, nibble);
  // A bit per range of the high nibble, set in the low nibble's entry where
  // that low nibble is not in the alphabet for it; bytes from 0x80 up and
  // below 0x20 fall in the range that no low nibble allows.
  const __m256i lowTable = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                                            0x1A, 0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11,
                                            0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i highTable = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                                             0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08,
                                             0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i clash =
      _mm256_and_si256(_mm256_shuffle_epi8(lowTable, low), _mm256_shuffle_epi8(highTable, high));
  const auto valid =
      static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(clash, _mm256_setzero_si256())));
  return Block{text, valid};
}

// Writes the 24 bytes of the block's eight groups at out (32 bytes of room).
__attribute__((target("avx2"))) void storeBlock(const Block& block, char* out) {
  const __m256i text = block.text;
  const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), _mm256_set1_epi8(0x0F));
  // The offset from a character to its 6-bit value, by its high nibble; "/"
  // shares its nibble with "+" and takes the entry before it.
  const __m256i offsets = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16,
                                           19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i slash = _mm256_cmpeq_epi8(text, _mm256_set1_epi8('/'));
  const __m256i values = _mm256_add_epi8(text, _mm256_shuffle_epi8(offsets, _mm256_add_epi8(high, slash)));
  // Pairs of 6 bits into 12, pairs of 12 into 24, then the three bytes of
  // each group in text order and the groups side by side.
  const __m256i twelve = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
  const __m256i groups = _mm256_madd_epi16(twelve, _mm256_set1_epi32(0x00011000));
  const __m256i ordered =
      _mm256_shuffle_epi8(groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                                   1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  const __m256i packed = _mm256_permutevar8x32_epi32(ordered, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
}

template <bool kDecode>
__attribute__((target("avx2"))) Base64Run run(const unsigned char* in, const unsigned char* end, char* out,
                                              size_t room) {
  size_t bytes = 0;
  // Lines of 76 characters, as encoders write them, go a line at a time with
  // a constant step; the first line of another length ends that.
  bool lines = true;
  while (end - in >= 32 && (!kDecode || room - bytes >= 32)) {
    if (lines && end - in >= 96 && (!kDecode || room - bytes >= 96)) {
      const Block first = readBlock(in);
      const Block second = readBlock(in + 32);
      const Block third = readBlock(in + 64);
      if ((first.valid & second.valid) == 0xFFFFFFFFu && (third.valid & 0x3FFFu) == 0x0FFFu &&
          in[76] == '\r' && in[77] == '\n') {
        if constexpr (kDecode) {
          storeBlock(first, out + bytes);
          storeBlock(second, out + bytes + 24);
          storeBlock(third, out + bytes + 48);
        }
        bytes += 57;
        in += 78;
        continue;
      }
      lines = false;
    }
    const Block block = readBlock(in);
    if (block.valid == 0xFFFFFFFFu) {
      // A whole block moves on by a constant, which keeps the next load off
      // the chain of this block's work.
      if constexpr (kDecode) storeBlock(block, out + bytes);
      bytes += 24;
      in += 32;
      continue;
    }
    const auto groups = static_cast<size_t>(std::countr_one(block.valid)) / 4;
    if (groups != 0) {
      if constexpr (kDecode) storeBlock(block, out + bytes);
      bytes += 3 * groups;
      in += 4 * groups;
    }
    // At least four characters are left after the groups of a block.
    if (in[0] != '\r' || in[1] != '\n') break;
    in += 2;
  }
  return Base64Run{in, bytes};
}

bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2") != 0;
  return have;
}

}  // namespace

Base64Run decodeBase64Run(const unsigned char* in, const unsigned char* end, char* out, size_t room) {
  if (!haveAvx2()) return Base64Run{in, 0};
  return run<true>(in, end, out, room);
}

Base64Run countBase64Run(const unsigned char* in, const unsigned char* end) {
  if (!haveAvx2()) return Base64Run{in, 0};
  return run<false>(in, end, nullptr, 0);
}

#else

Base64Run decodeBase64Run(const unsigned char* in, const unsigned char*, char*, size_t) {
  return Base64Run{in, 0};
}
Base64Run countBase64Run(const unsigned char* in, const unsigned char*) { return Base64Run{in, 0}; }

#endif

}  // namespace kvo::decode_blocks
