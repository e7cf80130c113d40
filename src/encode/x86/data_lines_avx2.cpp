#include <immintrin.h>

#include "common/format.h"
#include "encode/encode_one.h"
#include "encode/x86/data_lines_x86.h"

// In the middle of a line 32 bytes at a time: the characters of all 32 are
// stored, and the step takes them up to the first that is NUL, LF, CR or '=',
// which it escapes; the next step loads from behind it. The line's edges,
// the last bytes of a piece or of the file, and stretches dense with
// escapes go the portable way.
__attribute__((target(ENCODE_DATA_AVX2_TARGET))) size_t EncodeDataAvx2(DataLines* s, const unsigned char* in,
                                                                      size_t n, unsigned char* out, size_t room,
                                                                      size_t* written) {
  const __m256i offset = _mm256_set1_epi8(static_cast<char>(kOffset)), lf = _mm256_set1_epi8('\n'),
                cr = _mm256_set1_epi8('\r'), escape = _mm256_set1_epi8(static_cast<char>(kEscape));
  size_t i = 0, w = 0;
  while (i < n && room - w >= kEncodeMaxPerByte) {
    uint32_t col = s->col;
    const uint32_t plain_end = EncodePlainEnd(*s);
    uint64_t left = s->left;  // more than 32: none of the bytes is the file's last
    bool dense = false;
    if (col != 0 && col % kEncodeRead != 0) {
      while (col < plain_end && n - i >= 32 && left > 32 && room - w >= 40) {
        const unsigned take = plain_end - col < 32 ? plain_end - col : 32;
        const __m256i c = _mm256_add_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), offset);
        const __m256i hit = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_setzero_si256()), _mm256_cmpeq_epi8(c, lf)),
            _mm256_or_si256(_mm256_cmpeq_epi8(c, cr), _mm256_cmpeq_epi8(c, escape)));
        uint32_t escaped = static_cast<uint32_t>(_mm256_movemask_epi8(hit));
        if (take < 32) escaped &= (1u << take) - 1;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + w), c);
        if (escaped == 0) {
          i += take, w += take, col += take, left -= take;
          continue;
        }
        if (_mm_popcnt_u32(escaped) > 3) {
          dense = true;  // one step an escape would be slower than the words'
          break;
        }
        const unsigned k = _tzcnt_u32(escaped);
        out[w + k] = kEscape;
        out[w + k + 1] = static_cast<unsigned char>(in[i + k] + kOffset + kEscapeOffset);
        i += k + 1, w += k + 2, col += k + 2, left -= k + 1;
        if (col >= s->line) {
          out[w++] = '\r';
          out[w++] = '\n';
          col = 0;
          break;
        }
      }
      s->col = col;
      s->left = left;
      if (i == n || room - w < kEncodeMaxPerByte) break;
    }
    if (dense) {
      size_t wrote;
      i += EncodeDataWords(s, in + i, n - i < 64 ? n - i : 64, out + w, room - w, &wrote);
      w += wrote;
    } else if (n - i >= 32 && s->left > 32) {
      w += EncodeDataOne(s, in[i++], out + w);  // a line's or a read's edge
    } else {
      size_t wrote;  // the last bytes of the piece or of the file
      i += EncodeDataWords(s, in + i, n - i, out + w, room - w, &wrote);
      w += wrote;
      break;
    }
  }
  *written = w;
  return i;
}
