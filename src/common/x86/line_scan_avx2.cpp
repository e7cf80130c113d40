// Line ends 64 characters at a time.
//
// Per block of 64, one byte shuffle and one comparison per register find the
// line feeds, NULs and carriage returns at once (LineControls), and the loop
// goes on while there are none. In a block that has one, the line feeds are told
// from the rest; the few NULs and carriage returns are looked at one by one:
// a carriage return right before the line feed (also across a block
// boundary, or in the last place when the text has no line feed) is allowed,
// anything else makes the read unusual. The last block is loaded flush with
// the end of the text; the bytes it sees again hold no line feed, and their
// NULs and carriage returns have been judged already, to the same verdict.
// Texts shorter than one block go through the memchr variant.
#include <immintrin.h>

#include <cstdint>

#include "common/line_scan.h"
#include "common/x86/line_controls.h"
#include "common/x86/line_scan_x86.h"

namespace {

// The NULs and carriage returns of the block at `at` (bits `odd`, not 0),
// all before the line end at `lf`: true when there is one, a carriage return
// at lf - 1.
inline bool OnlyCrBeforeLf(const char* text, size_t at, uint64_t odd, size_t lf) {
  return (odd & (odd - 1)) == 0 && at + static_cast<size_t>(__builtin_ctzll(odd)) + 1 == lf && text[lf - 1] == '\r';
}

__attribute__((target("avx2"))) inline uint64_t Mask64(__m256i lo, __m256i hi) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(lo))) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hi))) << 32;
}

}  // namespace

__attribute__((target(SCAN_LINE_AVX2_TARGET))) size_t ScanLineAvx2(const char* text, size_t len, bool* plain) {
  if (len < 64) return ScanLineMemchr(text, len, plain);
  const __m256i lf_v = _mm256_set1_epi8('\n');
  bool p = true;
  size_t at = 0;
  for (;;) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + 32));
    const __m256i s0 = LineControls(v0);
    const __m256i s1 = LineControls(v1);
    const __m256i s = _mm256_or_si256(s0, s1);
    if (!_mm256_testz_si256(s, s)) {
      const uint64_t lfs = Mask64(_mm256_cmpeq_epi8(v0, lf_v), _mm256_cmpeq_epi8(v1, lf_v));
      uint64_t odd = Mask64(s0, s1) & ~lfs;
      if (lfs != 0) {
        const unsigned b = static_cast<unsigned>(_tzcnt_u64(lfs));
        odd &= (uint64_t{1} << b) - 1;  // b < 64
        const size_t lf = at + b;
        if (odd != 0 && !OnlyCrBeforeLf(text, at, odd, lf)) p = false;
        *plain = p;
        return lf;
      }
      // Allowed only as a carriage return in the last place of the block,
      // with the line end right behind it.
      const size_t next = at + 64;
      if (!OnlyCrBeforeLf(text, at, odd, next) || (next < len && text[next] != '\n')) p = false;
    }
    if (at + 64 >= len) {
      *plain = p;
      return len;
    }
    at = at + 128 <= len ? at + 64 : len - 64;
  }
}
