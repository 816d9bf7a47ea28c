#pragma once
// Blocks of bytes at a time for the decoders' common cases.
//
// Base64: runs of whole groups of alphabet characters, with the line breaks
// between groups, 32 characters at a time on processors with AVX2 (chosen
// when the program runs); elsewhere the runs are empty and the decoder works
// a group at a time.
//
// Quoted-printable: a run of bytes kept as they are, 16 at a time with SSE2
// where the target has it; elsewhere kQuotedPrintableBlocks is false and the decoder
// works a byte at a time.
#include <bit>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvo::decode_blocks {

// Where a base64 run stopped and how many bytes its groups gave.
struct Base64Run {
  const unsigned char* in;
  size_t bytes;
};

// From in, at a group boundary, while whole groups of four alphabet
// characters follow: each group's three bytes, and a CR LF where it stands
// between groups is skipped; the run stops at anything else, within 32
// characters of end, or (decoding) when fewer than 32 bytes of room are
// left. The bytes are exactly those the group-at-a-time decoder gives.
Base64Run decodeBase64Run(const unsigned char* in, const unsigned char* end, char* out, size_t room);
// The same run, only counting its bytes.
Base64Run countBase64Run(const unsigned char* in, const unsigned char* end);

#if defined(__SSE2__)

inline constexpr bool kQuotedPrintableBlocks = true;

namespace detail {

inline __m128i splat(int value) { return _mm_set1_epi8(static_cast<char>(value)); }

// Set bits for the leading bytes up to the first clear one of mask (16 bits).
inline unsigned leadingSet(unsigned mask) { return static_cast<unsigned>(std::countr_one(mask & 0xFFFFu)); }

}  // namespace detail

// How many of the sixteen bytes at in, from the start, a quoted-printable
// text keeps as they are: SP, TAB and 33 to 126 except "=".
inline unsigned keptQuotedPrintable(const unsigned char* in) {
  using detail::splat;
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  // Signed compares: bytes from 128 up are negative and fall outside.
  const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(c, splat(32)), _mm_cmplt_epi8(c, splat(127)));
  const __m128i kept =
      _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(c, splat('=')), printable),
                   _mm_or_si128(_mm_cmpeq_epi8(c, splat(' ')), _mm_cmpeq_epi8(c, splat('\t'))));
  return detail::leadingSet(static_cast<unsigned>(_mm_movemask_epi8(kept)));
}

#else

inline constexpr bool kQuotedPrintableBlocks = false;

inline unsigned keptQuotedPrintable(const unsigned char*) { return 0; }

#endif

}  // namespace kvo::decode_blocks
