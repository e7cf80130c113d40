// Each step compares the 32 characters at i, and the ones beside them (at
// i - 1, i + 1 and i + 2), with the four characters of "\n.\r\n": a bit left
// in all four masks is the dot of a terminator. The first dot, at text[0],
// has no character before it and goes to the reference, as do the last
// characters, where a step would read past the text.
#include <immintrin.h>

#include "decode/article_end.h"
#include "decode/x86/article_end_x86.h"

__attribute__((target(ARTICLE_END_AVX2_TARGET))) size_t FindArticleEndAvx2(const unsigned char* text, size_t len,
                                                                            bool line_start) {
  if (len >= 3 && text[0] == '.' && text[1] == '\r' && text[2] == '\n' && line_start) return 0;
  const __m256i lf = _mm256_set1_epi8('\n'), dot = _mm256_set1_epi8('.'), cr = _mm256_set1_epi8('\r');
  size_t i = 1;
  // A step reads text[i - 1 .. i + 34).
  for (; i + 34 <= len; i += 32) {
    const auto* p = reinterpret_cast<const __m256i*>(text + i);
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i - 1));
    const __m256i at = _mm256_loadu_si256(p);
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + 1));
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + 2));
    const __m256i hit = _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(before, lf), _mm256_cmpeq_epi8(at, dot)),
                                         _mm256_and_si256(_mm256_cmpeq_epi8(next, cr), _mm256_cmpeq_epi8(after, lf)));
    const uint32_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(hit));
    if (bits != 0) return i + _tzcnt_u32(bits);
  }
  if (i >= len) return len;
  // The rest from text[i - 1] on, which stands behind a line feed or not.
  const size_t rest = FindArticleEndScalar(text + i, len - i, text[i - 1] == '\n');
  return i + rest;
}
