// Data lines 32 characters at a time, escapes included.
//
// Per block of 32 characters, a bit mask of the escape characters decides:
// - none (zeros, plain text): 42 off every character;
// - one: 42 off every character, then the escape dropped in the register
//   (the bytes behind it move down one place, the first of them 64 less).
//   An escape in the last place is read again as the next block's first
//   character, so these blocks carry nothing to the next;
// - more (one line of random data in twenty has such a block): the rest of
//   the line goes to DecodeCrowded, which carries whether the next block's
//   first character stands behind an escape, and takes each block the
//   cheapest way that fits: as above, two escapes dropped one after the
//   other, escapes alternating with escaped characters (data escaped
//   throughout) by one shuffle, or the general way: the escapes that really
//   escape found among the escape characters (a '=' behind an escape is
//   data), the characters behind them 64 less, the escapes squeezed out
//   eight bytes at a time through a table of byte shuffles.
// The characters after the last full block go through the reference's loop.
// The blocks' pieces are shared with the plain-reads kernel (escape_block.h).
#include <immintrin.h>

#include <cstdint>

#include "decode/data_line.h"
#include "decode/x86/data_line_x86.h"
#include "decode/x86/escape_block.h"

namespace {

using namespace escape_block;

#define TARGET_DATA_LINE_AVX2 __attribute__((target(DATA_LINE_AVX2_TARGET)))

// The blocks from i on, whatever they hold, then the rest; *pending_escape
// as for DecodeDataLineRest. Out of line: a line of random data needs it in
// about one case of four, and keeping it out leaves the registers to the
// common path.
TARGET_DATA_LINE_AVX2 __attribute__((noinline)) size_t DecodeCrowded(const unsigned char* text, size_t len, size_t i,
                                                         unsigned char* out, size_t o, bool* pending_escape) {
  uint32_t behind = *pending_escape;
  for (; len - i >= 32; i += 32) {
    const __m256i v = LoadBlock(text + i);
    o += DecodeAnyBlock(v, EscapeMask(v), &behind, out + o);
  }
  *pending_escape = behind != 0;
  if (i == len && !behind) return o;
  return DecodeDataLineRest(text, len, i, out, o, pending_escape);
}

}  // namespace

TARGET_DATA_LINE_AVX2 size_t DecodeDataLineAvx2(const unsigned char* text, size_t len, unsigned char* out,
                                      bool* dangling_escape) {
  size_t o = 0;
  size_t i = DecodeLeadingDots(text, len, out, &o);
  // o <= i throughout, so 32 bytes written at out + o stay within len.
  *dangling_escape = false;
  while (len - i >= 32) {
    const __m256i v = LoadBlock(text + i);
    const uint32_t eq = EscapeMask(v);
    if (eq == 0) [[likely]] {
      // Zeros and plain text have no escape at all: this is their whole loop.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), Shift(v, 0));
      i += 32, o += 32;
      continue;
    }
    if (eq & (eq - 1)) [[unlikely]] {
      if (eq == 0x55555555u) {
        // Every second character escapes the next, as data escaped
        // throughout gives it: sixteen bytes.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), PickOdd(v));
        i += 32, o += 16;
        continue;
      }
      // Nothing is pending here (*dangling_escape is false).
      return DecodeCrowded(text, len, i, out, o, dangling_escape);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), DropByte(Shift(v, 0), _tzcnt_u32(eq)));
    o += 31;
    // An escape in the last place is read again as the first character of
    // the next block, where it escapes as any other: no state between blocks.
    i += 32 - (eq >> 31);
  }
  if (i == len) return o;  // the common end: no characters left
  return DecodeDataLineRest(text, len, i, out, o, dangling_escape);
}
