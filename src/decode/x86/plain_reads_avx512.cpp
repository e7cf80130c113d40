// Many data reads, 64 characters a step, straight through the line ends.
//
// Each step loads 64 characters and compares them with LF, CR, NUL, the
// escape, '.' and 'j' into bit masks. 42 comes off every character and 64
// more off each one that an escape escapes; the escapes that escape, the
// line feeds and the carriage returns are then squeezed out in the register
// (VPCOMPRESSB) and the 64 bytes stored unaligned: the bytes behind those
// that count are junk, which the next step overwrites. Nothing of the step
// waits on the one before but two bits, whether its first character stands
// behind an escape and whether behind a carriage return, so the loads of
// the next steps go ahead.
//
// A read's bounds are kept as masks too: the last line feed of a step marks
// where the read in progress starts and how many bytes come before it. A
// step whose masks show anything a plain read cannot hold (a NUL, a carriage
// return not right before a line feed, an escape right before the line end),
// or a read that begins with "=j" or "..", or a read that would grow past
// the longest read, takes the careful way: the run ends at the start of the
// first read that is not plain, and before it every read was plain, which is
// where the reference ends it. Carriage returns are always squeezed out: one
// that is not right before a line feed ends the run at its read, whose bytes
// then do not count.
//
// The steps read 8 characters past their 64 (the start of a read in the
// step checked for "=jbegin ") and write 64 bytes at the output, which never
// runs ahead of the characters consumed; they go on while the stretch and
// the room both reach that far. The reference takes the read in progress
// there and every read behind it.
#include <immintrin.h>

#include <cstdint>

#include "common/format.h"
#include "decode/plain_reads.h"
#include "decode/x86/plain_reads_x86.h"

namespace {

#define TARGET_PLAIN_READS_AVX512 __attribute__((target(PLAIN_READS_AVX512_TARGET)))

constexpr uint64_t kEvenBits = 0x5555555555555555ull;
constexpr uint64_t kOddBits = ~kEvenBits;
constexpr uint64_t kLastBit = uint64_t{1} << 63;

// How far the stretch and the room must reach behind a step's first
// character: its 64, and 8 more for the start of a read among them.
constexpr size_t kMargin = 64 + 8;

// Of the escape characters in `eq` (bit j for character j of the step),
// those that escape: in a run of them the first escapes, the second is data,
// the third escapes again... `behind` is 1 when character 0 stands behind an
// escape of the step before (it is then data even if it is a '=').
inline uint64_t EscapingOnes(uint64_t eq, uint64_t behind) {
  const uint64_t e = eq & ~behind;
  const uint64_t starts = e & ~(e << 1);
  // Adding each run's first bit clears the run (the carry runs through it;
  // out of bit 63 it does no harm), so this keeps the runs that start at an
  // even position.
  const uint64_t even_runs = e & ~(e + (starts & kEvenBits));
  const uint64_t odd_runs = e & ~even_runs;
  const uint64_t data_in_runs = (even_runs & kOddBits) | (odd_runs & kEvenBits);
  return e & ~data_in_runs;
}

// Where the reads stand at a step's first character p: the read in
// progress starts at text[start], and out[0..start_o) holds the bytes of the
// reads before it; out[0..o) holds the bytes of every character before p.
struct Position {
  size_t p, o, start, start_o;
};

// The careful way through a step: `bad` marks the characters a plain read
// cannot hold, `check` the starts of reads to look at, `lf` the line feeds
// and `keep` the characters that give bytes. Returns true when the run ends
// in the step, at the read that *end starts, with *end_o bytes before it.
TARGET_PLAIN_READS_AVX512 __attribute__((noinline)) bool EndsInStep(const unsigned char* text, Position at,
                                                                 uint64_t bad, uint64_t check, uint64_t lf,
                                                                 uint64_t keep, size_t* end, size_t* end_o) {
  // The first character that ends the run: the first bad one, or the start
  // of the first read that ends the run by its start.
  uint64_t k = bad ? _tzcnt_u64(bad) : 64;
  for (uint64_t c = _bzhi_u64(check, static_cast<unsigned>(k)); c != 0; c &= c - 1) {
    const uint64_t s = _tzcnt_u64(c);
    if (StartEndsRun(text + at.p + s, 8)) {
      k = s;
      break;
    }
  }
  // The read in progress ends at the first line feed of the step; it is
  // too long when that lies beyond the longest read, or when there is none
  // and the read has reached the longest read's length without one.
  const uint64_t first_lf = lf ? _tzcnt_u64(lf) : 64;
  const bool too_long = first_lf < 64 ? at.p + first_lf + 1 - at.start > kPlainReadMax
                                      : at.p + 64 - at.start >= kPlainReadMax;
  if (too_long && first_lf < k) k = first_lf;
  if (k == 64) return false;
  // The run ends at the read that holds character k.
  const uint64_t before = _bzhi_u64(lf, static_cast<unsigned>(k));
  if (before == 0) {
    *end = at.start, *end_o = at.start_o;
  } else {
    const unsigned upto = 64 - static_cast<unsigned>(__builtin_clzll(before));  // through its last line feed
    *end = at.p + upto;
    *end_o = at.o + static_cast<size_t>(_mm_popcnt_u64(_bzhi_u64(keep, upto)));
  }
  return true;
}

}  // namespace

TARGET_PLAIN_READS_AVX512 size_t DecodePlainReadsAvx512(const unsigned char* text, size_t len, unsigned char* out,
                                                         size_t room, size_t* decoded) {
  const size_t safe = len < room ? len : room;
  Position at{0, 0, 0, 0};
  // Bit 0 set when the step's first character stands behind an escape that
  // escapes it, or behind a carriage return of the step before.
  uint64_t behind = 0, after_cr = 0;
  const __m512i line_feed = _mm512_set1_epi8('\n'), carriage_return = _mm512_set1_epi8('\r');
  const __m512i escape = _mm512_set1_epi8(static_cast<char>(kEscape)), dot = _mm512_set1_epi8('.');
  const __m512i jay = _mm512_set1_epi8(kTriggerPrefix[1]);
  const __m512i offset = _mm512_set1_epi8(static_cast<char>(kOffset));
  const __m512i escape_offset = _mm512_set1_epi8(static_cast<char>(kEscapeOffset));
  static_assert(kEndPrefix[0] == kEscape && kTriggerPrefix[0] == kEscape && kEndPrefix[1] == kTriggerPrefix[1]);
  while (safe - at.p >= kMargin) {
    const __m512i v = _mm512_loadu_si512(text + at.p);
    const uint64_t lf = _mm512_cmpeq_epi8_mask(v, line_feed);
    const uint64_t cr = _mm512_cmpeq_epi8_mask(v, carriage_return);
    const uint64_t eq = _mm512_cmpeq_epi8_mask(v, escape);
    const uint64_t nul = _mm512_testn_epi8_mask(v, v);
    const uint64_t escaping = EscapingOnes(eq, behind);
    const uint64_t ends = lf | cr;
    // A NUL; a carriage return with no line feed behind it (the last one's
    // is the next step's first character); an escape right before a line
    // end, of this step or of the one before.
    const uint64_t bad = nul | (cr & ~(lf >> 1) & ~kLastBit) | (escaping & (ends >> 1)) | (after_cr & ~lf) |
                         (behind & ends);
    // Reads that begin with "=j" or "..", their second character the next
    // step's first taken as a match.
    const uint64_t starts = (lf << 1) | (at.start == at.p);
    const uint64_t dots = _mm512_cmpeq_epi8_mask(v, dot);
    const uint64_t check =
        starts & ((eq & ((_mm512_cmpeq_epi8_mask(v, jay) >> 1) | kLastBit)) | (dots & ((dots >> 1) | kLastBit)));
    const uint64_t keep = ~(escaping | ends);
    const __m512i bytes = _mm512_mask_sub_epi8(_mm512_sub_epi8(v, offset), (escaping << 1) | behind,
                                               _mm512_sub_epi8(v, offset), escape_offset);
    _mm512_storeu_si512(out + at.o, _mm512_maskz_compress_epi8(keep, bytes));
    if ((bad | check) != 0 || at.p + 64 - at.start >= kPlainReadMax) [[unlikely]] {
      size_t end, end_o;
      if (EndsInStep(text, at, bad, check, lf, keep, &end, &end_o)) {
        *decoded = end_o;
        return end;
      }
    }
    // Without a branch, which random line lengths would mislead: the new
    // start is worked out from lf | 1 and taken only when there is a line
    // feed.
    const unsigned upto = 64 - static_cast<unsigned>(__builtin_clzll(lf | 1));  // through the last line feed
    const size_t start = at.p + upto, start_o = at.o + static_cast<size_t>(_mm_popcnt_u64(_bzhi_u64(keep, upto)));
    const size_t take = 0 - static_cast<size_t>(lf != 0);
    at.start ^= (at.start ^ start) & take;
    at.start_o ^= (at.start_o ^ start_o) & take;
    at.o += static_cast<size_t>(_mm_popcnt_u64(keep));
    at.p += 64;
    behind = escaping >> 63;
    after_cr = cr >> 63;
  }
  // The read in progress and those behind it, near the end of the stretch
  // or of the room: the reference's.
  size_t got;
  const size_t used = DecodePlainReadsScalar(text + at.start, len - at.start, out + at.start_o, room - at.start, &got);
  *decoded = at.start_o + got;
  return at.start + used;
}
