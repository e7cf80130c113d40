// The characters that end or cut a read, found 32 at a time.
#pragma once
#include <immintrin.h>

// 0xFF at the NULs, line feeds and carriage returns of v, by one byte shuffle
// and one comparison: a table indexed by the low four bits of each character
// holds the one of the three with those bits, and a character equals its
// entry only when it is that one. Characters from 0x80 on make the shuffle
// give 0, which only a NUL equals.
__attribute__((target("avx2"))) inline __m256i LineControls(__m256i v) {
  constexpr char X = -1;  // equals no character below 0x80
  const __m256i table = _mm256_setr_epi8('\0', X, X, X, X, X, X, X, X, X, '\n', X, X, '\r', X, X,  //
                                         '\0', X, X, X, X, X, X, X, X, X, '\n', X, X, '\r', X, X);
  return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, v), v);
}
