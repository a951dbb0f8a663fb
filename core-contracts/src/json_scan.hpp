#pragma once
// The runs of bytes that the JSON reader and writer pass over: a string's
// bytes that stand for themselves, and the blanks between tokens. Both are
// found sixteen bytes at a time where the processor can (SSE2 is part of
// every x86-64), one at a time elsewhere and for the last few bytes.

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel::core::json::detail {

// Whether a string's byte stands for itself: not the quote, the backslash, a
// control character, or a byte of a multi-byte sequence (checked apart).
constexpr bool plain_byte(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\' && c < 0x80; }

// The first index from `i` on whose byte is not plain, or `n`.
inline std::size_t plain_run_end(const unsigned char* b, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    // As signed bytes, 0x80 and above are negative: below the space too.
    const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                         _mm_cmplt_epi8(v, space));
    const int mask = _mm_movemask_epi8(special);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
#endif
  while (i < n && plain_byte(b[i])) ++i;
  return i;
}

constexpr bool blank_byte(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// The first index from `i` on whose byte is not a blank, or `n`. A pretty
// text puts a line break and up to a few dozen spaces between its tokens.
inline std::size_t blank_run_end(const unsigned char* b, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i ret = _mm_set1_epi8('\r');
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, newline)),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, ret)));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFFu;
    if (other != 0) return i + static_cast<std::size_t>(__builtin_ctz(other));
    i += 16;
  }
#endif
  while (i < n && blank_byte(b[i])) ++i;
  return i;
}

}  // namespace quorvel::core::json::detail
