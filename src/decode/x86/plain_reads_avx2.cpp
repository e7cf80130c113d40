// Many data reads, one line at a time, 32 characters a step.
//
// The reads of a message mostly have one length, so the line feed of a read
// is first looked for where the last read's length puts it: one load. The
// text before it is then decoded as one line, 32 characters a step, and each
// step also checks its characters for NUL, LF and CR (one shuffle and one
// compare), so a guess that holds is proved by the decode itself: no line
// feed before the one guessed, and nothing in the text that a plain read
// cannot hold. When the guess fails, the line feed is looked for 32
// characters at a time and the read decoded the same way.
//
// Steps use unaligned loads and stores: the last one reads and writes past
// the text (never past the stretch or the room, see below), and the next
// read's bytes overwrite what it leaves behind, so that the line end costs
// nothing but moving the output on. A step without an escape is one
// subtraction. Behind a read with escapes, a step with at most one is two
// stores, the second of the characters behind the escape over the first,
// without a branch on whether there is one; more escapes are dropped in the
// register (escape_block.h). An escape in the last place of a step is read
// again as the next step's first character, so nothing passes from one step
// to the next.
//
// A read that is not plain ends the run where it starts: its text holds a
// NUL or another carriage return, it begins with "=jend ", "=jbegin " or
// two dots, or it ends in an escape with nothing behind it. When the line
// feed lies too near the end of the stretch or of the room for the steps'
// loads and stores, or the read is longer than the longest read, the
// reference takes the rest.
#include <immintrin.h>

#include <cstdint>

#include "common/x86/line_controls.h"
#include "decode/plain_reads.h"
#include "common/format.h"
#include "decode/x86/plain_reads_x86.h"
#include "decode/x86/escape_block.h"

namespace {

using namespace escape_block;

#define TARGET_PLAIN_READS_AVX2 __attribute__((target(PLAIN_READS_AVX2_TARGET)))

// How far behind a read's text its decode may read and write.
constexpr size_t kMargin = 64;

// The first line feed at or after text[at] in text[0..len), looked for 32
// characters at a time while they lie within the stretch and start within
// the longest read from `at`: ~0 when there is none there.
TARGET_PLAIN_READS_AVX2 __attribute__((noinline)) size_t FindLineFeed(const unsigned char* text, size_t at, size_t len) {
  const __m256i lf = _mm256_set1_epi8('\n');
  for (size_t p = at; len - p >= 32 && p - at < kPlainReadMax; p += 32) {
    const uint32_t m = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(LoadBlock(text + p), lf)));
    if (m != 0) return p + _tzcnt_u32(m);
  }
  return ~size_t{0};
}

// True when the read at text may end the run by its start: it begins with
// the first two characters of "=jend " and "=jbegin ", or with two dots.
inline bool StartMayEndRun(const unsigned char* text) {
  static_assert(kEndPrefix[0] == kTriggerPrefix[0] && kEndPrefix[1] == kTriggerPrefix[1]);
  const unsigned two = text[0] | text[1] << 8;
  return two == (kEndPrefix[0] | kEndPrefix[1] << 8) || two == ('.' | '.' << 8);
}

// One step of 32 characters, v, with the escapes eq, decoded at out: returns
// the bytes that count (32 of them when eq is 0) and sets *behind to 1 when
// the last character is an escape that escapes the next one.
TARGET_PLAIN_READS_AVX2 inline size_t Step(__m256i v, uint32_t eq, uint32_t* behind, unsigned char* out) {
  *behind = 0;
  if (eq == 0) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), Shift(v, 0));
    return 32;
  }
  return DecodeAnyBlock(v, eq, behind, out);
}

// A read's text, p[0..end - p), decoded at q: returns the end of its bytes,
// or null when the text holds a NUL, a line feed or a carriage return, or
// ends in an escape with nothing behind it. Reads up to end[kMargin - 1] and
// writes up to q[end - p + kMargin - 1]: the caller keeps both in range.
//
// kFewEscapes: the text probably has no escape (the read before had none).
// Then two steps at a time test for escapes and store; otherwise every step
// with at most one escape takes the same branch-free way, since in random
// data a step has an escape or not at random and a branch on it would be
// mispredicted every few steps.
template <bool kFewEscapes>
TARGET_PLAIN_READS_AVX2 inline __attribute__((always_inline)) unsigned char* DecodeText(const unsigned char* p,
                                                                          const unsigned char* end,
                                                                          unsigned char* q) {
  const __m256i escape = _mm256_set1_epi8(static_cast<char>(kEscape));
  __m256i controls = _mm256_setzero_si256();
  uint32_t behind;
  if constexpr (!kFewEscapes) {
    while (end - p >= 32) {
      const __m256i v = LoadBlock(p);
      controls = _mm256_or_si256(controls, LineControls(v));
      const uint32_t eq = EscapeMask(v);
      if ((eq & (eq - 1)) == 0) [[likely]] {
        // The step's characters stored, then over them from the escape on
        // the characters behind it, the first of them escaped (with no
        // escape, that second store lands behind the step: junk). An escape
        // in the last place is read again as the next step's first
        // character.
        const uint32_t j = _tzcnt_u32(eq);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), Shift(v, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + j), Shift(LoadBlock(p + j + 1), 1));
        q += 32 - (eq != 0);
        p += 32 - (eq >> 31);
      } else {
        behind = 0;
        q += DecodeAnyBlock(v, eq, &behind, q);
        p += 32 - behind;
      }
    }
  }
  // Two steps at a time while 64 characters are left; an escape in the last
  // place of a step is read again as the next step's first character.
  while (end - p >= 64) {
    const __m256i v0 = LoadBlock(p), v1 = LoadBlock(p + 32);
    controls = _mm256_or_si256(controls, _mm256_or_si256(LineControls(v0), LineControls(v1)));
    const __m256i eq0 = _mm256_cmpeq_epi8(v0, escape), eq1 = _mm256_cmpeq_epi8(v1, escape);
    if (_mm256_movemask_epi8(_mm256_or_si256(eq0, eq1)) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), Shift(v0, 0));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 32), Shift(v1, 0));
      p += 64, q += 64;
      continue;
    }
    q += Step(v0, static_cast<uint32_t>(_mm256_movemask_epi8(eq0)), &behind, q);
    if (behind) {
      p += 31;
      continue;
    }
    q += Step(v1, static_cast<uint32_t>(_mm256_movemask_epi8(eq1)), &behind, q);
    p += 64 - behind;
  }
  if (end - p >= 32) {
    const __m256i v = LoadBlock(p);
    controls = _mm256_or_si256(controls, LineControls(v));
    q += Step(v, EscapeMask(v), &behind, q);
    p += 32 - behind;
  }
  if (p == end) return _mm256_testz_si256(controls, controls) ? q : nullptr;
  // The last step: the characters from `end` on are the line end and the
  // next read, taken as plain characters and their bytes not counted.
  const uint32_t rest = static_cast<uint32_t>(end - p);
  const __m256i v = LoadBlock(p);
  const uint32_t eq = _bzhi_u32(EscapeMask(v), rest);
  const uint32_t last_controls = _bzhi_u32(static_cast<uint32_t>(_mm256_movemask_epi8(LineControls(v))), rest);
  if (last_controls != 0 || !_mm256_testz_si256(controls, controls)) return nullptr;
  if (eq != 0 && ((EscapingOnes(eq, 0) >> (rest - 1)) & 1)) return nullptr;
  return q + Step(v, eq, &behind, q) - (32 - rest);
}

// The read at text[at], its line feed found first, decoded at out[*o..]:
// returns its length, line feed included, and moves *o on; or 0 when the run
// ends at it; or ~0 when it lies too near the end of the stretch or of the
// room (before `safe`), or is too long, for the reference to judge.
TARGET_PLAIN_READS_AVX2 __attribute__((noinline)) size_t DecodeFoundRead(const unsigned char* text, size_t len, size_t safe,
                                                           size_t at, unsigned char* out, size_t* o) {
  const size_t lf = FindLineFeed(text, at, len);
  if (lf == ~size_t{0} || lf + kMargin > safe || lf - at >= kPlainReadMax) return ~size_t{0};
  size_t end = lf;
  if (end > at && text[end - 1] == '\r') --end;
  if (StartEndsRun(text + at, end - at)) return 0;
  const unsigned char* next = DecodeText<false>(text + at, text + end, out + *o);
  if (!next) return 0;
  *o = static_cast<size_t>(next - out);
  return lf + 1 - at;
}

}  // namespace

TARGET_PLAIN_READS_AVX2 size_t DecodePlainReadsAvx2(const unsigned char* text, size_t len, unsigned char* out,
                                            size_t room, size_t* decoded) {
  // The reads before text[at] are done, their bytes in out[0..o).
  size_t at = 0, o = 0;
  // A read is decoded here when its line feed lies at least kMargin
  // characters before the end of the stretch and of the room.
  const size_t safe = len < room ? len : room;
  // The length of the last read, line feed included: the guess for the next
  // one, since the reads of a message mostly have one length. The first
  // guess is 2, so that text[lf - 1] below is never text[-1].
  size_t n = 2;
  // Whether the last read had no escape: then this one probably has none.
  bool few_escapes = true;
  for (;;) {
    // The guess holds when there is a line feed where it says and the text
    // before it holds no line feed (DecodeText tells). A read that may end
    // the run by its start, a guess that fails and a read too near the end
    // go the way that finds the line feed first.
    const size_t lf = at + n - 1;
    if (lf + kMargin <= safe && text[lf] == '\n' && !StartMayEndRun(text + at)) {
      const unsigned char* end = text + lf - (text[lf - 1] == '\r');
      const unsigned char* next = few_escapes ? DecodeText<true>(text + at, end, out + o)
                                              : DecodeText<false>(text + at, end, out + o);
      if (next) {
        few_escapes = next - (out + o) == end - (text + at);
        o = static_cast<size_t>(next - out), at = lf + 1;
        continue;
      }
    }
    n = DecodeFoundRead(text, len, safe, at, out, &o);
    if (n == 0) break;  // the run ends at this read
    if (n == ~size_t{0}) {
      // The last reads, near the end of the stretch or of the room, and a
      // read too long: the reference's way, on the kernels in use.
      size_t got;
      at += DecodePlainReadsTail(text + at, len - at, out + o, room - at, &got);
      o += got;
      break;
    }
    at += n;
  }
  *decoded = o;
  return at;
}
