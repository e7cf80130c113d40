// Many data reads, 64 characters a step, straight through the line ends.
//
// Each step loads the 64 characters at p, and the 64 at p - 1 beside them
// (each character's one before), and compares them into bit masks. 42 comes
// off every character and 64 more off each one that an escape escapes; the
// escapes that escape, the line feeds and the carriage returns are then
// squeezed out in the register (VPCOMPRESSB) and the 64 bytes stored
// unaligned: the bytes behind those that count are junk, which the next step
// overwrites. The masks stay in the mask registers but the two that the
// general registers need (the line feeds, and the characters kept for their
// count), since moving a mask out costs about as much as a compare.
//
// Where the read in progress starts is kept as the last step with a line
// feed: its position, line feeds, kept characters and bytes before it, from
// which the start and its bytes follow when they are needed.
//
// Most steps hold nothing unusual, and one table lookup on each character
// and on the one before it tells (MaybeUnusual): no NUL, no carriage return
// without a line feed behind it, no escape before a character below 14 (a
// line end among them), before another escape or before 'j', no line feed
// before a dot. Then every escape escapes the character behind it, and a
// step needs nothing of the one before. Two steps are checked at a time,
// and whether the read in progress nears the longest read's length. Any
// other step takes the careful way, which finds the first read that is not
// plain, and the run ends at its start: every read before it was plain, so
// that is where the reference ends it. Carriage returns are always squeezed
// out: one that is not right before a line feed ends the run at its read,
// whose bytes then do not count.
//
// A step reads the character before its 64 and 8 characters past them (the
// start of a read in it checked for "=jbegin "), and writes 64 bytes at the
// output, which never runs ahead of the characters consumed; the steps go on
// while the stretch and the room both reach that far. The reference takes
// the read in progress there and every read behind it.
#include <immintrin.h>

#include <array>
#include <cstdint>

#include "common/format.h"
#include "decode/crc32.h"
#include "decode/plain_reads.h"
#include "decode/x86/crc32_x86.h"
#include "decode/x86/escape_runs.h"
#include "decode/x86/plain_reads_x86.h"

namespace {

#define TARGET_PLAIN_READS_AVX512 __attribute__((target(PLAIN_READS_AVX512_TARGET)))

using escape_runs::EscapingOnes;

// How far the stretch and the room must reach behind a step's first
// character: its 64, and 8 more for the start of a read among them.
constexpr size_t kMargin = 64 + 8;

// The escape characters of a step that escape (EscapingOnes), at one test
// where none stands behind another one or behind an escape of the step
// before, as an encoder writes them: each one escapes.
inline uint64_t Escaping(uint64_t eq, uint64_t behind) {
  if ((eq & ((eq << 1) | behind)) != 0) [[unlikely]]
    return EscapingOnes(eq, behind);
  return eq;
}

// The classes of characters that the filter below pairs, a bit each. As
// the first of a pair: a carriage return, an escape, a line feed, a NUL.
// As the second: a line feed; a character below 14 (a line end among
// them), an escape or 'j' (and '0' to '<' and '`' to 'm', which share the
// table rows); a dot.
enum : unsigned char { kCr = 1, kEsc = 2, kLf = 4, kNul = 8 };
enum : unsigned char { kNextLf = 1, kNextLow = 2, kNextDot = 4 };

// A character's classes as the first or as the second of a pair, by its
// low and its high four bits: each table gives the classes of the
// characters with those bits, and a character has the classes both give.
// Characters from 0x80 on have none (the shuffle gives 0 for them).
TARGET_PLAIN_READS_AVX512 inline __m512i Classes(__m512i v, __m512i low_table, __m512i high_table) {
  const __m512i high = _mm512_and_si512(_mm512_srli_epi16(v, 4), _mm512_set1_epi8(0x0F));
  return _mm512_and_si512(_mm512_shuffle_epi8(low_table, v), _mm512_shuffle_epi8(high_table, high));
}

// The tables of Classes, each 16 entries repeated in the four 128-bit
// lanes as the shuffle reads them.
struct alignas(64) ClassTable {
  unsigned char b[64];
};
constexpr ClassTable Lanes(std::array<unsigned char, 16> row) {
  ClassTable t{};
  for (int i = 0; i < 64; ++i) t.b[i] = row[i % 16];
  return t;
}
constexpr unsigned char L = kNextLow;
constexpr ClassTable kFirstLow = Lanes({kNul, 0, 0, 0, 0, 0, 0, 0, 0, 0, kLf, 0, 0, kCr | kEsc, 0, 0});
constexpr ClassTable kFirstHigh = Lanes({kNul | kLf | kCr, 0, 0, kEsc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
constexpr ClassTable kSecondLow = Lanes({L, L, L, L, L, L, L, L, L, L, L | kNextLf, L, L, L, kNextDot, 0});
constexpr ClassTable kSecondHigh = Lanes({L | kNextLf, 0, kNextDot, L, 0, 0, L, 0, 0, 0, 0, 0, 0, 0, 0, 0});

// The four tables in registers, loaded before the loop.
struct Filter {
  __m512i first_low, first_high, second_low, second_high;
};
TARGET_PLAIN_READS_AVX512 inline Filter LoadFilter() {
  return {_mm512_load_si512(kFirstLow.b), _mm512_load_si512(kFirstHigh.b), _mm512_load_si512(kSecondLow.b),
          _mm512_load_si512(kSecondHigh.b)};
}

// The characters of a step that may make it unusual, from the step `v` and
// the characters before each, `prev`: behind a NUL; behind a carriage
// return, no line feed; behind an escape, a character below 14 (a line end
// among them), 'j' (of "=jend " or "=jbegin ") or another escape (never
// written by an encoder, and so the escapes of the two-step way all
// escape); behind a line feed, a dot. A pair is unusual when the first has
// a class whose partner the second has (the carriage return and the NUL:
// does not have), so one ternary-logic operation and one test give the
// mask. Plain data lines as an encoder writes them give none.
TARGET_PLAIN_READS_AVX512 inline __mmask64 MaybeUnusual(__m512i prev, __m512i v, const Filter& f) {
  const __m512i first = Classes(prev, f.first_low, f.first_high);
  const __m512i second = Classes(v, f.second_low, f.second_high);
  // Per bit: first & ~second where the bit is kCr or kNul, first & second
  // elsewhere (truth table 0x60 over first, second, negated).
  const __m512i negated = _mm512_set1_epi8(kCr | kNul);
  const __m512i pairs = _mm512_ternarylogic_epi32(first, second, negated, 0x60);
  return _mm512_test_epi8_mask(pairs, pairs);
}

// Where the run stands before the step at text[p]: out[0..o) holds the bytes
// of every character before it, `behind` is 1 when its first character
// stands behind an escape that escapes it, and the read in progress starts
// behind the last line feed of the last step with one, at last_p (its line
// feeds last_lf, never 0, its characters that give bytes last_keep, and the
// bytes before it last_o).
struct RunAt {
  size_t p, o;
  uint64_t behind;
  size_t last_p;
  uint64_t last_lf, last_keep;
  size_t last_o;
};

// The read in progress: its first character, and the bytes before it.
inline size_t ReadStart(const RunAt& r) { return r.last_p + 64 - static_cast<size_t>(__builtin_clzll(r.last_lf)); }
TARGET_PLAIN_READS_AVX512 inline size_t ReadStartBytes(const RunAt& r) {
  const unsigned upto = 64 - static_cast<unsigned>(__builtin_clzll(r.last_lf));
  return r.last_o + static_cast<size_t>(_mm_popcnt_u64(_bzhi_u64(r.last_keep, upto)));
}

// The careful way through the step at text[r->p], its bytes stored at
// out[r->o..]. Returns true when the run ends in it, at the read that *end
// starts, with *end_o bytes before it; otherwise moves *r on behind it.
TARGET_PLAIN_READS_AVX512 __attribute__((noinline)) bool EndsInStep(const unsigned char* text, unsigned char* out,
                                                                 RunAt* r, size_t* end, size_t* end_o) {
  const size_t p = r->p, start = ReadStart(*r);
  const __m512i v = _mm512_loadu_si512(text + p), next = _mm512_loadu_si512(text + p + 1);
  const uint64_t lf = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
  const uint64_t cr = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r'));
  const uint64_t next_lf = _mm512_cmpeq_epi8_mask(next, _mm512_set1_epi8('\n'));
  const uint64_t next_cr = _mm512_cmpeq_epi8_mask(next, _mm512_set1_epi8('\r'));
  const uint64_t escaping =
      EscapingOnes(_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(kEscape))), r->behind);
  const uint64_t keep = ~(escaping | lf | cr);
  const __m512i shifted = _mm512_sub_epi8(v, _mm512_set1_epi8(static_cast<char>(kOffset)));
  const __m512i bytes = _mm512_mask_sub_epi8(shifted, (escaping << 1) | r->behind, shifted,
                                             _mm512_set1_epi8(static_cast<char>(kEscapeOffset)));
  _mm512_storeu_si512(out + r->o, _mm512_maskz_compress_epi8(keep, bytes));
  // A NUL, a carriage return with no line feed behind it, an escape right
  // before a line end. (An escape in the last place before a line end of the
  // next step is found here, by `next`.)
  // The last character of the step before, which the two-step way leaves
  // to the step behind it: a NUL; a carriage return without a line feed
  // behind it; an escape that escapes a line end.
  const unsigned char last = p != 0 ? text[p - 1] : '\n';
  const uint64_t carried = (last == 0) | (last == '\r' && (lf & 1) == 0) | (r->behind & (lf | cr));
  const uint64_t bad =
      _mm512_testn_epi8_mask(v, v) | (cr & ~next_lf) | (escaping & (next_lf | next_cr)) | carried;
  // The first character k (0 to 64) that ends the run: the first bad one,
  // or the first character of a read that ends the run by its start; 65 for
  // none.
  uint64_t k = bad ? _tzcnt_u64(bad) : 65;
  // A read that starts at the step's first character, or at the last one of
  // the step before (its "=j" is a pair of this step).
  if ((start == p || start + 1 == p) && StartEndsRun(text + start, 8)) k = 0;
  for (uint64_t c = _bzhi_u64(lf, static_cast<unsigned>(k)); c != 0; c &= c - 1) {
    const uint64_t s = _tzcnt_u64(c) + 1;
    if (s < k && StartEndsRun(text + p + s, 8)) {
      k = s;
      break;
    }
  }
  // The read in progress ends at the step's first line feed; it is too long
  // when that lies beyond the longest read, or when there is none and the
  // read has reached the longest read's length without one.
  const bool too_long = lf != 0 ? p + _tzcnt_u64(lf) + 1 - start > kPlainReadMax : p + 64 - start >= kPlainReadMax;
  if (too_long) k = 0;
  if (k == 65) {
    if (lf != 0) r->last_p = p, r->last_lf = lf, r->last_keep = keep, r->last_o = r->o;
    r->o += static_cast<size_t>(_mm_popcnt_u64(keep));
    r->p += 64;
    r->behind = escaping >> 63;
    return false;
  }
  // The run ends at the read that holds character k.
  const uint64_t before = _bzhi_u64(lf, static_cast<unsigned>(k));
  if (before == 0) {
    *end = start, *end_o = ReadStartBytes(*r);
  } else {
    const unsigned upto = 64 - static_cast<unsigned>(__builtin_clzll(before));  // through its last line feed
    *end = p + upto;
    *end_o = r->o + static_cast<size_t>(_mm_popcnt_u64(_bzhi_u64(keep, upto)));
  }
  return true;
}

// The characters a step compares with and the offsets it takes off, in
// registers for the loop.
struct StepConstants {
  __m512i line_feed, carriage_return, escape, offset, escape_offset;
};
TARGET_PLAIN_READS_AVX512 inline StepConstants MakeStepConstants() {
  return {_mm512_set1_epi8('\n'), _mm512_set1_epi8('\r'), _mm512_set1_epi8(static_cast<char>(kEscape)),
          _mm512_set1_epi8(static_cast<char>(kOffset)), _mm512_set1_epi8(static_cast<char>(kEscapeOffset))};
}

// A step with nothing unusual, its characters v and those before each,
// prev: its bytes stored at out[r->o..], and *r moved on behind it. Every
// escape escapes (MaybeUnusual found none behind another), so the escaped
// characters are those behind an escape and the step needs nothing of the
// one before; its masks stay in the mask registers but the two that the
// general registers need.
TARGET_PLAIN_READS_AVX512 inline __attribute__((always_inline)) void PlainStep(__m512i prev, __m512i v, unsigned char* out,
                                                                            RunAt* r, const StepConstants& c) {
  const __mmask64 lf = _mm512_cmpeq_epi8_mask(v, c.line_feed);
  const __mmask64 escaped = _mm512_cmpeq_epi8_mask(prev, c.escape);
  const __mmask64 keep = _mm512_mask_cmpneq_epi8_mask(_mm512_mask_cmpneq_epi8_mask(~lf, v, c.carriage_return), v, c.escape);
  const __m512i shifted = _mm512_sub_epi8(v, c.offset);
  const __m512i bytes = _mm512_mask_sub_epi8(shifted, escaped, shifted, c.escape_offset);
  _mm512_storeu_si512(out + r->o, _mm512_maskz_compress_epi8(keep, bytes));
  const uint64_t lf_bits = _cvtmask64_u64(lf), keep_bits = _cvtmask64_u64(keep);
  // The last step with a line feed, by conditional moves: a branch on it
  // would be mispredicted at random line lengths.
  asm("test %[lf], %[lf]\n\t"
      "cmovnz %[p], %[last_p]\n\t"
      "cmovnz %[lf], %[last_lf]\n\t"
      "cmovnz %[keep], %[last_keep]\n\t"
      "cmovnz %[o], %[last_o]"
      : [last_p] "+r"(r->last_p), [last_lf] "+r"(r->last_lf), [last_keep] "+r"(r->last_keep), [last_o] "+r"(r->last_o)
      : [lf] "r"(lf_bits), [p] "r"(r->p), [keep] "r"(keep_bits), [o] "r"(r->o)
      : "cc");
  r->o += static_cast<size_t>(_mm_popcnt_u64(keep_bits));
  r->p += 64;
}

}  // namespace

TARGET_PLAIN_READS_AVX512 size_t DecodePlainReadsAvx512(const unsigned char* text, size_t len, unsigned char* out,
                                                         size_t room, size_t* decoded) {
  const size_t safe = len < room ? len : room;
  // The read at text[0] starts behind a line feed of a step before it.
  RunAt r{0, 0, 0, 0 - size_t{64}, uint64_t{1} << 63, 0, 0};
  const Filter filter = LoadFilter();
  const StepConstants constants = MakeStepConstants();
  static_assert(kEndPrefix[0] == kEscape && kTriggerPrefix[0] == kEscape && kEndPrefix[1] == kTriggerPrefix[1] &&
                kEndPrefix[1] == 'j' && kEscape == '=');
  // The first read: the steps look at the starts behind their line feeds.
  if (safe >= kMargin && StartEndsRun(text, 8)) {
    *decoded = 0;
    return 0;
  }
  for (;;) {
    // The steps with nothing unusual, two at a time, until one may have
    // something or the end is near; the state in registers. Each pairs its
    // characters with those before them, so the way in needs the escape
    // before the step to be as a lone escape is: it escapes.
    RunAt at = r;
    if (at.p != 0 && at.behind == (text[at.p - 1] == kEscape)) {
      while (safe - at.p >= kMargin + 64) {
        const unsigned char* t = text + at.p;
        const __m512i u0 = _mm512_loadu_si512(t - 1), v0 = _mm512_loadu_si512(t);
        const __m512i u1 = _mm512_loadu_si512(t + 63), v1 = _mm512_loadu_si512(t + 64);
        const __mmask64 odd = MaybeUnusual(u0, v0, filter) | MaybeUnusual(u1, v1, filter);
        if (odd != 0 || at.p - at.last_p >= kPlainReadMax - 128) [[unlikely]]
          break;
        PlainStep(u0, v0, out, &at, constants);
        PlainStep(u1, v1, out, &at, constants);
      }
      at.behind = text[at.p - 1] == kEscape;
    }
    r = at;
    if (safe - r.p < kMargin) break;
    size_t end, end_o;
    if (EndsInStep(text, out, &r, &end, &end_o)) {
      *decoded = end_o;
      return end;
    }
  }
  // The read in progress and those behind it, near the end of the stretch
  // or of the room: the reference's way, on the kernels in use.
  const size_t start = ReadStart(r), start_o = ReadStartBytes(r);
  size_t got;
  const size_t used = DecodePlainReadsTail(text + start, len - start, out + start_o, room - start, &got);
  *decoded = start_o + got;
  return start + used;
}

namespace {

#define TARGET_PLAIN_READS_CRC_AVX512 __attribute__((target(PLAIN_READS_CRC_AVX512_TARGET)))

// How far the fold stays behind the reads done: a load of bytes whose stores
// are still on their way waits for them.
constexpr size_t kFoldLag = 256;

// The CRC-32 of a run's bytes, folded into z 64 at a time (crc32_x86.h), two
// blocks a double step while the bytes of the reads done (those before the
// read in progress, whose bytes do not count when the run ends at it) are
// that far ahead: a test that nearly always comes out the same, since a
// double step makes nearly as many bytes as the two blocks hold. What is
// left is taken at the end.
struct RunCrc {
  __m512i z, distance;
  size_t folded;   // out[0..folded) are in z
  uint32_t state;  // the register before out[0]
};

TARGET_PLAIN_READS_CRC_AVX512 inline __attribute__((always_inline)) __m512i FoldOn(const RunCrc& c, __m512i block) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(c.z, c.distance, 0x00),
                                   _mm512_clmulepi64_epi128(c.z, c.distance, 0x11), block, 0x96);
}

TARGET_PLAIN_READS_CRC_AVX512 inline __attribute__((always_inline)) void FoldTwo(RunCrc* c, const unsigned char* out) {
  const unsigned char* p = out + c->folded;
  if (c->folded == 0) [[unlikely]] {
    c->z = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(c->state))));
  } else {
    c->z = FoldOn(*c, _mm512_loadu_si512(p));
  }
  c->z = FoldOn(*c, _mm512_loadu_si512(p + 64));
  c->folded += 128;
}

}  // namespace

// DecodePlainReadsAvx512's steps with their bytes folded into the CRC behind
// them; the careful way and the end are the same.
TARGET_PLAIN_READS_CRC_AVX512 size_t DecodePlainReadsCrcAvx512(const unsigned char* text, size_t len, unsigned char* out,
                                                               size_t room, size_t* decoded, uint32_t* state) {
  const size_t safe = len < room ? len : room;
  RunAt r{0, 0, 0, 0 - size_t{64}, uint64_t{1} << 63, 0, 0};
  const Filter filter = LoadFilter();
  const StepConstants constants = MakeStepConstants();
  RunCrc crc{_mm512_setzero_si512(), Crc32Fold512Distance(), 0, *state};
  if (safe >= kMargin && StartEndsRun(text, 8)) {
    *decoded = 0;
    return 0;
  }
  size_t used = 0;
  bool ended = false;
  for (;;) {
    RunAt at = r;
    if (at.p != 0 && at.behind == (text[at.p - 1] == kEscape)) {
      while (safe - at.p >= kMargin + 64) {
        const unsigned char* t = text + at.p;
        const __m512i u0 = _mm512_loadu_si512(t - 1), v0 = _mm512_loadu_si512(t);
        const __m512i u1 = _mm512_loadu_si512(t + 63), v1 = _mm512_loadu_si512(t + 64);
        const __mmask64 odd = MaybeUnusual(u0, v0, filter) | MaybeUnusual(u1, v1, filter);
        if (odd != 0 || at.p - at.last_p >= kPlainReadMax - 128) [[unlikely]]
          break;
        PlainStep(u0, v0, out, &at, constants);
        PlainStep(u1, v1, out, &at, constants);
        if (at.last_o >= crc.folded + 128 + kFoldLag) [[likely]]
          FoldTwo(&crc, out);
      }
      at.behind = text[at.p - 1] == kEscape;
    }
    r = at;
    if (safe - r.p < kMargin) break;
    size_t end, end_o;
    if (EndsInStep(text, out, &r, &end, &end_o)) {
      *decoded = end_o;
      used = end;
      ended = true;
      break;
    }
  }
  if (!ended) {
    const size_t start = ReadStart(r), start_o = ReadStartBytes(r);
    size_t got;
    used = start + DecodePlainReadsTail(text + start, len - start, out + start_o, room - start, &got);
    *decoded = start_o + got;
  }
  const uint32_t folded = crc.folded == 0 ? crc.state : Crc32Fold512Finish(crc.z);
  *state = g_crc32_update(folded, out + crc.folded, *decoded - crc.folded);
  return used;
}
