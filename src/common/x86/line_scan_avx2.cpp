// Line ends 32 characters at a time.
//
// Per block, one bit mask of the line feeds and one of the NULs and carriage
// returns together. The second is almost always empty; when it is not, the
// few bits it has are looked at one by one: a carriage return right before
// the line feed (also across a block boundary, or in the last place when the
// text has no line feed) is allowed, anything else makes the read unusual.
// Texts shorter than one block go through the reference.
#include <immintrin.h>

#include <cstdint>

#include "common/line_scan.h"
#include "common/x86/line_scan_x86.h"

namespace {

// The NULs and carriage returns of one block at `at` (bits `odd`), all of
// them before the line end at `lf`: true when the only one is a carriage
// return at lf - 1.
inline bool OnlyCrBeforeLf(const char* text, size_t at, uint32_t odd, size_t lf) {
  return at + 32 - static_cast<size_t>(__builtin_clz(odd)) == lf && (odd & (odd - 1)) == 0 && text[lf - 1] == '\r';
}

}  // namespace

__attribute__((target("avx2,bmi"))) size_t ScanLineAvx2(const char* text, size_t len, bool* plain) {
  if (len < 32) return ScanLineScalar(text, len, plain);
  const __m256i lf_v = _mm256_set1_epi8('\n');
  const __m256i nul_v = _mm256_setzero_si256();
  const __m256i cr_v = _mm256_set1_epi8('\r');
  bool p = true;
  size_t at = 0;
  for (;;) {
    // The last block is loaded flush with the end, and its bytes before
    // `at`, seen already, are shifted out of the masks.
    const bool last = len - at <= 32;
    const size_t load = last ? len - 32 : at;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + load));
    uint32_t lfs = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf_v)));
    uint32_t odd = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, nul_v), _mm256_cmpeq_epi8(v, cr_v))));
    const unsigned skip = static_cast<unsigned>(at - load);
    lfs >>= skip;
    odd >>= skip;
    if (lfs != 0) {
      const unsigned b = static_cast<unsigned>(_tzcnt_u32(lfs));
      odd &= (1u << b) - 1;  // b < 32
      const size_t lf = at + b;
      if (odd != 0 && !OnlyCrBeforeLf(text, at, odd, lf)) p = false;
      *plain = p;
      return lf;
    }
    if (odd != 0) {
      // Allowed only as a carriage return in the last place of the block,
      // with the line end right behind it.
      const size_t next = at + 32 - skip;
      if (!OnlyCrBeforeLf(text, at, odd, next) || (next < len && text[next] != '\n')) p = false;
    }
    if (last) {
      *plain = p;
      return len;
    }
    at += 32;
  }
}
