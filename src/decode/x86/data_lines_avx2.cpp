// Many data reads in one pass, 64 characters at a time.
//
// Each block of 64 characters is loaded at its place and again one character
// earlier and one later, so that every character is judged with both its
// neighbours and nothing passes from one block to the next:
// - the characters dropped are the escapes, the line feeds and the carriage
//   returns right before a line feed (also across a block boundary);
// - every character yields 42 less, and 64 less again behind an escape;
// - a block with no NUL, LF, CR or escape, and no escape before it, is
//   stored whole (zeros and plain text are mostly these); a block with no
//   escape and one line end is stored whole twice, the characters behind the
//   line end loaded again from there (a read of plain text ends so); any
//   other block has its kept bytes gathered eight at a time by bit
//   extraction, without a branch on what it holds, so that random data
//   mixing every case costs the same throughout.
// What a plain read cannot hold marks a character as odd: a NUL, a carriage
// return not right before a line feed, and an escape followed by a line end,
// a carriage return or another escape (in well-formed data an escape is
// followed by neither). Per line feed found, the read before it is done: its
// length checked and its end taken as the point the decode has reached, and
// the next read's start looked at ("=j" may begin "=jend " or "=jbegin ",
// ".." is cut). A read with an odd character or such a start is handed to
// the reference, which takes it or stops the decode there; then the blocks
// go on from the read behind it. Near the end of the text or of the room the
// reference takes the rest.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "decode/data_lines.h"
#include "decode/format.h"
#include "decode/x86/byte_compress.h"
#include "decode/x86/data_lines_x86.h"

namespace {

constexpr unsigned char kEscape = '=';
constexpr unsigned char kOffset = 42;
constexpr unsigned char kEscapeOffset = 64;

static_assert(kEndPrefix[0] == kEscape && kTriggerPrefix[0] == kEscape && kEndPrefix[1] == kTriggerPrefix[1],
              "the data-ending prefixes share their first two characters");

#define TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

// True when the read at text[s] may begin with "=jend ", "=jbegin " or two
// dots: the reference judges it. In well-formed data no read begins so.
inline bool StartNeedsReference(const unsigned char* text, size_t len, size_t s) {
  const unsigned char c = text[s];
  if (c != kEscape && c != '.') return false;
  return s + 1 >= len || text[s + 1] == (c == kEscape ? kEndPrefix[1] : '.');
}

// The read at text[at] by the reference, its bytes written at out: returns
// its length, or 0 when it is not plain, is not whole in text[0..len) or
// would go beyond room.
size_t ReferenceRead(const unsigned char* text, size_t len, size_t at, unsigned char* out, size_t room,
                     size_t* got) {
  const size_t avail = len - at;
  const void* lf = std::memchr(text + at, '\n', avail < kDataLinesReadMax ? avail : kDataLinesReadMax);
  if (!lf) return 0;
  const size_t n = static_cast<size_t>(static_cast<const unsigned char*>(lf) - (text + at)) + 1;
  return DecodeDataLinesScalar(text + at, n, out, room - at, got);
}

TARGET_AVX2 inline __m256i Load(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

TARGET_AVX2 inline __m256i Is(__m256i v, char c) { return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c)); }

TARGET_AVX2 inline uint64_t Mask64(__m256i lo, __m256i hi) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(lo))) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hi))) << 32;
}

// NUL, LF and CR at once: a table indexed by the low four bits of each
// character holds the one of them with those bits, and a character equals
// its entry only when it is that one (characters from 0x80 on give 0 and
// equal nothing).
TARGET_AVX2 inline __m256i IsLineControl(__m256i v) {
  constexpr char X = -1;
  const __m256i table = _mm256_setr_epi8('\0', X, X, X, X, X, X, X, X, X, '\n', X, X, '\r', X, X,  //
                                         '\0', X, X, X, X, X, X, X, X, X, '\n', X, X, '\r', X, X);
  return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, v), v);
}

// One half of a block: v its 32 characters, before and after the same
// loaded one character earlier and later; control and escape from
// IsLineControl and Is(v, '='). Sets the dropped characters, the line feeds
// and the odd characters (0xFF bytes) and returns the decoded bytes.
struct Half {
  __m256i decoded, drop, lf, odd;
};
TARGET_AVX2 inline Half Judge(__m256i v, __m256i before, __m256i after, __m256i control, __m256i escape) {
  const __m256i lf = Is(v, '\n');
  const __m256i behind_escape = Is(before, static_cast<char>(kEscape));
  const __m256i cr_lf = _mm256_and_si256(Is(v, '\r'), Is(after, '\n'));
  const __m256i line_end = _mm256_or_si256(lf, cr_lf);
  Half h;
  h.lf = lf;
  h.drop = _mm256_or_si256(escape, line_end);
  h.odd = _mm256_or_si256(_mm256_andnot_si256(line_end, control),
                          _mm256_and_si256(behind_escape, _mm256_or_si256(control, escape)));
  h.decoded = _mm256_sub_epi8(v, _mm256_blendv_epi8(_mm256_set1_epi8(kOffset),
                                                     _mm256_set1_epi8(kOffset + kEscapeOffset), behind_escape));
  return h;
}

// Stores the bytes of lo and hi (64 in all) whose bits are clear in drop at
// out, in order: eight at a time, each group's kept bytes gathered by a bit
// extraction over its byte mask. Writes up to 64 bytes; behind the bytes
// that count is junk.
TARGET_AVX2 inline void StoreKept64(__m256i lo, __m256i hi, __m256i drop_lo, __m256i drop_hi, uint64_t keep,
                                    unsigned char* out) {
  alignas(32) uint64_t bytes[8], masks[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), lo);
  _mm256_store_si256(reinterpret_cast<__m256i*>(bytes + 4), hi);
  const __m256i ones = _mm256_set1_epi8(-1);
  _mm256_store_si256(reinterpret_cast<__m256i*>(masks), _mm256_xor_si256(drop_lo, ones));
  _mm256_store_si256(reinterpret_cast<__m256i*>(masks + 4), _mm256_xor_si256(drop_hi, ones));
  for (unsigned k = 0; k < 8; ++k) {
    const uint64_t group = _pext_u64(bytes[k], masks[k]);
    std::memcpy(out + _mm_popcnt_u64(_bzhi_u64(keep, 8 * k)), &group, 8);
  }
}

}  // namespace

TARGET_AVX2 size_t DecodeDataLinesAvx2(const unsigned char* text, size_t len, unsigned char* out, size_t room,
                                       size_t* decoded) {
  // The reads before text[at] are done, their bytes in out[0..o_at).
  size_t at = 0, o_at = 0;
  // A block at i loads text[i - 1 .. i + 65) and stores at out[o .. o + 64),
  // o <= i: both stay inside while i + 64 <= limit. Storing a block whole
  // twice reaches 64 characters further.
  const size_t limit = len == 0 ? 0 : (len - 1 < room ? len - 1 : room);
  // The first block's characters one place later, behind one that is not an
  // escape: what it loads as text[-1 .. 63).
  alignas(32) unsigned char first[64];
  if (limit >= 64) {
    first[0] = 0;
    std::memcpy(first + 1, text, 63);
  }
  for (;;) {
    // Reads that the reference judges, one by one.
    while (at < len && StartNeedsReference(text, len, at)) {
      size_t got;
      const size_t n = ReferenceRead(text, len, at, out + o_at, room, &got);
      if (n == 0) {
        *decoded = o_at;
        return at;
      }
      at += n, o_at += got;
    }
    size_t i = at, o = o_at;
    const unsigned char* before = at == 0 ? first : text + at - 1;
    // Blocks go on while they start within the longest read from at: beyond
    // it the read has no line end where one is allowed.
    size_t bound = at + kDataLinesReadMax + 63 < limit ? at + kDataLinesReadMax + 63 : limit;
    bool to_reference = false;
    while (i + 64 <= bound) {
      const unsigned char* p = text + i;
      const __m256i v0 = Load(p), v1 = Load(p + 32);
      const __m256i control0 = IsLineControl(v0), control1 = IsLineControl(v1);
      const __m256i escape0 = Is(v0, static_cast<char>(kEscape)), escape1 = Is(v1, static_cast<char>(kEscape));
      const __m256i any = _mm256_or_si256(_mm256_or_si256(control0, escape0), _mm256_or_si256(control1, escape1));
      if (_mm256_testz_si256(any, any) && before[0] != kEscape) {
        const __m256i offset = _mm256_set1_epi8(kOffset);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), _mm256_sub_epi8(v0, offset));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o + 32), _mm256_sub_epi8(v1, offset));
        i += 64, o += 64, before = p + 63;
        continue;
      }
      const Half h0 = Judge(v0, Load(before), Load(p + 1), control0, escape0);
      const Half h1 = Judge(v1, Load(before + 32), Load(p + 33), control1, escape1);
      const uint64_t keep = ~Mask64(h0.drop, h1.drop);
      uint64_t lfs = Mask64(h0.lf, h1.lf);
      const __m256i odd = _mm256_or_si256(h0.odd, h1.odd);
      if (!_mm256_testz_si256(odd, odd)) [[unlikely]] {
        // The reads ending before the first odd character are done as any;
        // the one holding it goes to the reference.
        lfs = _bzhi_u64(lfs, static_cast<unsigned>(_tzcnt_u64(Mask64(h0.odd, h1.odd))));
        to_reference = true;
      }
      const __m256i escapes = _mm256_or_si256(escape0, escape1);
      if (_mm256_testz_si256(escapes, escapes) && _blsr_u64(lfs) == 0 && i + 128 <= limit) {
        // No escape and at most one line end: the bytes before the line end
        // and those behind it each stored whole, the latter from the text
        // loaded again behind the line feed.
        const unsigned b = static_cast<unsigned>(_tzcnt_u64(lfs));
        const size_t head = static_cast<size_t>(_mm_popcnt_u64(_bzhi_u64(keep, b)));
        const __m256i offset = _mm256_set1_epi8(kOffset);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), h0.decoded);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o + 32), h1.decoded);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o + head), _mm256_sub_epi8(Load(p + b + 1), offset));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o + head + 32), _mm256_sub_epi8(Load(p + b + 33), offset));
      } else {
        StoreKept64(h0.decoded, h1.decoded, h0.drop, h1.drop, keep, out + o);
      }
      while (lfs != 0) {
        const unsigned b = static_cast<unsigned>(_tzcnt_u64(lfs));
        lfs = _blsr_u64(lfs);
        if (i + b - at >= kDataLinesReadMax) {
          *decoded = o_at;
          return at;
        }
        o_at = o + static_cast<size_t>(_mm_popcnt_u64(_bzhi_u64(keep, b)));
        at = i + b + 1;
        if (StartNeedsReference(text, len, at)) {
          to_reference = true;
          break;
        }
        bound = at + kDataLinesReadMax + 63 < limit ? at + kDataLinesReadMax + 63 : limit;
      }
      if (to_reference) break;
      i += 64, o += static_cast<size_t>(_mm_popcnt_u64(keep)), before = p + 63;
    }
    if (!to_reference) {
      if (i + 64 <= limit) {  // the read at `at` is longer than the longest read
        *decoded = o_at;
        return at;
      }
      break;
    }
    size_t got;
    const size_t n = ReferenceRead(text, len, at, out + o_at, room, &got);
    if (n == 0) {
      *decoded = o_at;
      return at;
    }
    at += n, o_at += got;
  }
  // The last reads, fewer than a block before the end of the text or room.
  size_t got;
  at += DecodeDataLinesScalar(text + at, len - at, out + o_at, room - at, &got);
  *decoded = o_at + got;
  return at;
}
