// Blocks of 32 data characters with escapes, decoded in a 256-bit register:
// the pieces shared by the data-line kernels. A block is loaded, 42 taken off
// every character (64 more off one that an escape escapes), and the escapes
// dropped: one by moving the bytes behind it down in the register, a few by a
// shuffle from the table of byte_compress.h. `behind` tells whether the
// block's first character stands behind an escape of the block before.
#pragma once
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/format.h"
#include "decode/x86/byte_compress.h"
#include "decode/x86/escape_runs.h"

namespace escape_block {

using escape_runs::EscapingOnes;

#define ESCAPE_BLOCK_TARGET __attribute__((target("avx2,bmi,popcnt")))

// Masks over the 32 characters of a block, by the position j of the one
// escape in it (32 for none): 0xFF from j on, and 64 at j alone.
struct alignas(32) ByteMask {
  unsigned char b[32];
};
constexpr std::array<ByteMask, 33> MakeFromTable() {
  std::array<ByteMask, 33> t{};
  for (int j = 0; j <= 32; ++j)
    for (int k = 0; k < 32; ++k) t[j].b[k] = k >= j ? 0xFF : 0;
  return t;
}
constexpr std::array<ByteMask, 33> MakeAtTable() {
  std::array<ByteMask, 33> t{};
  for (int j = 0; j < 32; ++j) t[j].b[j] = kEscapeOffset;
  return t;
}
alignas(32) constexpr auto kFrom = MakeFromTable();
alignas(32) constexpr auto kAt = MakeAtTable();

ESCAPE_BLOCK_TARGET inline __m256i Load(const ByteMask& m) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(m.b)); }

// A 32-bit mask spread over the 32 bytes: 0xFF where its bit is set.
ESCAPE_BLOCK_TARGET inline __m256i SpreadMask(uint32_t m) {
  const __m256i byte_of_bit = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                               2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  __m256i v = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(m)), byte_of_bit);
  return _mm256_cmpeq_epi8(_mm256_and_si256(v, bit), bit);
}

// The 32 characters at p.
ESCAPE_BLOCK_TARGET inline __m256i LoadBlock(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// 42 off every character, 64 more off character 0 when it stands behind an
// escape of the block before.
ESCAPE_BLOCK_TARGET inline __m256i Shift(__m256i v, uint32_t behind) {
  return _mm256_sub_epi8(_mm256_sub_epi8(v, _mm256_set1_epi8(kOffset)), Load(kAt[behind ? 0 : 32]));
}

ESCAPE_BLOCK_TARGET inline uint32_t EscapeMask(__m256i v) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(kEscape)))));
}

// True for a block with no escape character or with one that escapes
// (nothing escapes it): random data gives one of these two cases in eleven
// blocks of twelve.
inline bool IsSparse(uint32_t eq, uint32_t behind) { return ((eq & (eq - 1)) | (eq & behind)) == 0; }

// True for a block with two escape characters that both escape.
inline bool IsPair(uint32_t eq, uint32_t behind) {
  const uint32_t rest = eq & (eq - 1);  // without the first escape
  return rest != 0 && ((rest & (rest - 1)) | (eq & (eq << 1)) | (eq & behind)) == 0;
}

// The number of trailing zero bits: 32 for none.
ESCAPE_BLOCK_TARGET inline uint32_t FirstBit(uint32_t m) { return static_cast<uint32_t>(_mm_popcnt_u32(~m & (m - 1))); }

// Drops byte j of x: the bytes behind it move one place down, the first of
// them (the escaped character) 64 less. j = 32 leaves x as it is.
ESCAPE_BLOCK_TARGET inline __m256i DropByte(__m256i x, uint32_t j) {
  const __m256i next = _mm256_alignr_epi8(_mm256_permute2x128_si256(x, x, 0x81), x, 1);
  return _mm256_blendv_epi8(x, _mm256_sub_epi8(next, Load(kAt[j])), Load(kFrom[j]));
}

// A sparse block, `decoded` being Shift(v): its escape, if any, dropped.
// The same steps serve a block without escape (j = 32), so that no branch
// tells apart the two cases that random data mixes at random. Writes 32
// bytes at out; returns how many count.
ESCAPE_BLOCK_TARGET inline size_t DecodeSparseBlock(__m256i decoded, uint32_t eq, unsigned char* out) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), DropByte(decoded, FirstBit(eq)));
  return 32 - (eq != 0);
}

// The escaped characters of a block in which escapes and escaped characters
// alternate: the odd ones or the even ones, each 106 less, as 16 bytes.
ESCAPE_BLOCK_TARGET inline __m128i PickEscaped(__m256i v, __m256i pick) {
  const __m256i bytes = _mm256_shuffle_epi8(_mm256_sub_epi8(v, _mm256_set1_epi8(kOffset + kEscapeOffset)), pick);
  // The low eight bytes of each half, side by side.
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08));
}
ESCAPE_BLOCK_TARGET inline __m128i PickOdd(__m256i v) {
  return PickEscaped(v, _mm256_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                         1, 3, 5, 7, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1));
}
ESCAPE_BLOCK_TARGET inline __m128i PickEven(__m256i v) {
  return PickEscaped(v, _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                         0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1));
}

// The general way for any block: the escapes that escape found among the
// escape characters, the characters behind them 64 less, then the escapes
// squeezed out. Writes up to 32 bytes at out (the junk behind the bytes that
// count is overwritten next); returns how many count, and sets *behind to 1
// when the block's last character escapes the next block's first.
ESCAPE_BLOCK_TARGET inline size_t SqueezeBlock(__m256i v, uint32_t eq, uint32_t* behind, unsigned char* out) {
  const uint64_t escaping = EscapingOnes(eq, *behind);
  const __m256i adjusted =
      _mm256_sub_epi8(Shift(v, *behind), _mm256_and_si256(SpreadMask(static_cast<uint32_t>(escaping << 1)),
                                                          _mm256_set1_epi8(kEscapeOffset)));
  *behind = static_cast<uint32_t>(escaping >> 31);
  return StoreKept32(adjusted, ~static_cast<uint32_t>(escaping), out);
}

// The same out of line, its count and the new `behind` returned in
// registers: random data needs it in about one block in seventy, and its
// constants would cost the common path registers.
struct Squeezed {
  size_t n;
  uint32_t behind;
};
ESCAPE_BLOCK_TARGET __attribute__((noinline)) inline Squeezed DecodeGeneralBlock(__m256i v, uint32_t eq,
                                                                                uint32_t behind, unsigned char* out) {
  const size_t n = SqueezeBlock(v, eq, &behind, out);
  return {n, behind};
}

// Any block. Writes up to 32 bytes at out (junk behind the bytes that count
// is overwritten next); returns how many count, and sets *behind to 1 when
// the block's last character escapes the next block's first.
ESCAPE_BLOCK_TARGET inline size_t DecodeAnyBlock(__m256i v, uint32_t eq, uint32_t* behind, unsigned char* out) {
  if (IsSparse(eq, *behind)) {
    const size_t n = DecodeSparseBlock(Shift(v, *behind), eq, out);
    *behind = eq >> 31;
    return n;
  }
  // Escapes and escaped characters alternating through the whole block, as
  // data that needs an escape for every byte gives them: the escaped ones are
  // the odd characters when character 0 escapes, the even ones when it stands
  // behind an escape (the last character then escapes the next block's first).
  const bool odd = *behind == 0 && eq == 0x55555555u;
  if (odd || (*behind == 1 && (eq | 1) == 0xAAAAAAABu)) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), odd ? PickOdd(v) : PickEven(v));
    return 16;
  }
  if (IsPair(eq, *behind)) {
    // The second escape has moved one place down when the first went.
    const __m256i once = DropByte(Shift(v, *behind), FirstBit(eq));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), DropByte(once, FirstBit(eq & (eq - 1)) - 1));
    *behind = eq >> 31;
    return 30;
  }
  const Squeezed s = DecodeGeneralBlock(v, eq, *behind, out);
  *behind = s.behind;
  return s.n;
}

}  // namespace escape_block

#undef ESCAPE_BLOCK_TARGET
