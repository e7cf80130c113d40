// CRC-32 by folding with carry-less multiplication.
//
// The method. Over GF(2), the CRC state after a message M is M(x) * x^32 mod
// P(x), P = 0x104C11DB7, once the old state has been added to M's first 32
// bits. Because the remainder is all that counts, any stretch of the message
// can be replaced by a shorter polynomial that is congruent to it mod P
// after the shift it gets from the bits that follow it: a 128-bit chunk X
// that stands F bits before a later chunk Y adds X * x^F to Y, and X * x^F is
// congruent to Xh * (x^(F+64) mod P) + Xl * (x^F mod P), with Xh and Xl the
// halves of X: two 64 x 32-bit carry-less products, which fit in 128 bits
// and are added (XOR) into Y. Folding every chunk into one F bits later
// leaves one 128-bit chunk at the end, which is reduced to 32 bits.
//
// Bit order. This CRC is reflected: bit 0 of the first byte is the highest
// power of x. A 16-byte chunk loaded little-endian therefore holds the
// coefficient of x^(127-i) in its bit i. Say a register "has exponent t" when
// its bit i holds the coefficient of x^(t-i). A carry-less product of
// registers with exponents a and b has exponent a+b: bit i of one times bit j
// of the other lands in bit i+j and belongs to x^(a-i) * x^(b-j). A chunk has
// exponent 127, its low half (Xh) 63 as a 64-bit operand, its high half
// (Xl) 63 too. A constant K < x^32 stored with exponent 32 (reflected into
// bits 1..32: rev32(K) << 1) gives a product of exponent 95 = 127 - 32, which
// is the same register as exponent 127 for the product times x^32. Hence the
// fold constants rev32(x^(F+32) mod P) << 1 for Xh (the low half) and
// rev32(x^(F-32) mod P) << 1 for Xl (the high half), so that the products
// stand for Xh * x^(F+64) and Xl * x^F, aligned with Y.
//
// The last chunk R (exponent 127; no bits follow it) must become
// R * x^32 mod P:
//   1. R * x^32 = Rh * x^96 + Rl * x^32 == Rh * (x^96 mod P) + Rl * x^32 =: W,
//      at most 96 bits: Rh times rev32(x^96 mod P) << 1 has exponent 95, and
//      Rl * x^32 is R's high half moved down to bits 0..63 (exponent 95).
//   2. W = Wh * x^64 + Wl == Wh * (x^64 mod P) + Wl =: U, 64 bits: Wh is
//      W's bits 0..31 (exponent 31), the constant has exponent 32, and Wl is
//      W shifted down by 32 bits (exponent 63).
//   3. Barrett reduction of U (degree < 64): the quotient by P is
//      q = floor(floor(U / x^32) * mu / x^32) with mu = floor(x^64 / P), and
//      U mod P = U + q * P, of which only the low 32 coefficients are left.
//      floor(U / x^32) is U's bits 0..31; mu and P (33 bits) are stored with
//      exponent 32; the result is bits 32..63 of U ^ q*P, the reflected state.
//
// The constants are computed below at compile time from P alone.
#include <immintrin.h>

#include <cstdint>

#include "decode/crc32.h"
#include "decode/x86/crc32_x86.h"

namespace {

constexpr uint64_t kP = 0x104C11DB7u;  // x^32 + ... + 1, not reflected

// x^n mod P, not reflected (bit k is the coefficient of x^k).
constexpr uint32_t XPowModP(int n) {
  uint64_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if (r & (1ull << 32)) r ^= kP;
  }
  return static_cast<uint32_t>(r);
}

// floor(x^64 / P): long division, one quotient bit per step.
constexpr uint64_t Mu() {
  unsigned __int128 rem = static_cast<unsigned __int128>(1) << 64;
  uint64_t q = 0;
  for (int k = 32; k >= 0; --k) {
    if (rem & (static_cast<unsigned __int128>(1) << (32 + k))) {
      rem ^= static_cast<unsigned __int128>(kP) << k;
      q |= 1ull << k;
    }
  }
  return q;
}

// The coefficients of x^0..x^(bits-1) in reverse order: exponent bits-1.
constexpr uint64_t Reflect(uint64_t v, int bits) {
  uint64_t r = 0;
  for (int i = 0; i < bits; ++i)
    if (v & (1ull << i)) r |= 1ull << (bits - 1 - i);
  return r;
}

// A polynomial below x^32 with exponent 32.
constexpr uint64_t E32(uint32_t k) { return Reflect(k, 32) << 1; }

struct FoldPair {
  uint64_t lo, hi;  // multiply a chunk's low and high halves
};
constexpr FoldPair Fold(int distance_bits) {
  return {E32(XPowModP(distance_bits + 32)), E32(XPowModP(distance_bits - 32))};
}

constexpr FoldPair kFold128 = Fold(128);
constexpr FoldPair kFold256 = Fold(256);
constexpr FoldPair kFold512 = Fold(512);
constexpr FoldPair kFold1024 = Fold(1024);
constexpr FoldPair kFold384 = Fold(384);
constexpr FoldPair kFold1536 = Fold(1536);
constexpr FoldPair kFold2048 = Fold(2048);
constexpr FoldPair kReduce = {E32(XPowModP(96)), E32(XPowModP(64))};
constexpr FoldPair kBarrett = {Reflect(Mu(), 33), Reflect(kP, 33)};

static_assert(kBarrett.hi == 0x1DB710641u, "P reflected");
static_assert(Mu() >> 32 == 1, "mu has degree 32");

#define TARGET_PCLMUL __attribute__((target(CRC32_PCLMULQDQ_TARGET)))
// The same code in VEX encoding: three-operand forms need no register copies
// around each destructive multiply.
#define TARGET_PCLMUL_AVX __attribute__((target(CRC32_PCLMULQDQ_AVX_TARGET)))
// Helpers are inlined into each entry point, so each gets its encoding.
#define INLINE_PCLMUL TARGET_PCLMUL inline __attribute__((always_inline))
#define TARGET_VPCLMUL __attribute__((target(CRC32_VPCLMULQDQ_TARGET)))
#define TARGET_VPCLMUL512 __attribute__((target(CRC32_VPCLMULQDQ_AVX512_TARGET)))

INLINE_PCLMUL __m128i Pair(FoldPair k) {
  return _mm_set_epi64x(static_cast<long long>(k.hi), static_cast<long long>(k.lo));
}

// x folded forward over the distance of k, onto y.
INLINE_PCLMUL __m128i FoldOnto(__m128i x, __m128i k, __m128i y) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), y);
}

INLINE_PCLMUL __m128i Load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The last chunk, with nothing behind it, to the 32-bit state (steps 1-3).
INLINE_PCLMUL uint32_t Reduce(__m128i r) {
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  const __m128i k = Pair(kReduce), b = Pair(kBarrett);
  __m128i w = _mm_xor_si128(_mm_clmulepi64_si128(r, k, 0x00), _mm_srli_si128(r, 8));
  __m128i u = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(w, low32), k, 0x10), _mm_srli_si128(w, 4));
  __m128i q = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(u, low32), b, 0x00), low32);
  __m128i v = _mm_xor_si128(u, _mm_clmulepi64_si128(q, b, 0x10));
  return static_cast<uint32_t>(_mm_extract_epi32(v, 1));
}

// Folds 16-byte chunks onto x until fewer than 16 bytes are left, then
// finishes with the table for the bytes that remain.
INLINE_PCLMUL uint32_t Finish(__m128i x, const unsigned char* p, size_t n) {
  const __m128i k128 = Pair(kFold128);
  for (; n >= 16; p += 16, n -= 16) x = FoldOnto(x, k128, Load(p));
  return Crc32UpdateSlice8(Reduce(x), p, n);
}

// Four chunks in flight, each folded 512 bits onto the next group's.
INLINE_PCLMUL uint32_t UpdateByFolding(uint32_t state, const unsigned char* p, size_t n) {
  if (n < 64) return Crc32UpdateSlice8(state, p, n);
  __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i x1 = Load(p + 16), x2 = Load(p + 32), x3 = Load(p + 48);
  p += 64, n -= 64;
  const __m128i k512 = Pair(kFold512);
  for (; n >= 64; p += 64, n -= 64) {
    x0 = FoldOnto(x0, k512, Load(p));
    x1 = FoldOnto(x1, k512, Load(p + 16));
    x2 = FoldOnto(x2, k512, Load(p + 32));
    x3 = FoldOnto(x3, k512, Load(p + 48));
  }
  const __m128i k128 = Pair(kFold128);
  __m128i x = FoldOnto(FoldOnto(FoldOnto(x0, k128, x1), k128, x2), k128, x3);
  return Finish(x, p, n);
}

}  // namespace

TARGET_PCLMUL uint32_t Crc32UpdatePclmulqdq(uint32_t state, const unsigned char* p, size_t n) {
  return UpdateByFolding(state, p, n);
}

TARGET_PCLMUL_AVX uint32_t Crc32UpdatePclmulqdqAvx(uint32_t state, const unsigned char* p, size_t n) {
  return UpdateByFolding(state, p, n);
}

namespace {

TARGET_VPCLMUL inline __m256i Pair256(FoldPair k) {
  return _mm256_set_epi64x(static_cast<long long>(k.hi), static_cast<long long>(k.lo),
                           static_cast<long long>(k.hi), static_cast<long long>(k.lo));
}

// Both 128-bit lanes of x folded forward over the distance of k, onto y.
TARGET_VPCLMUL inline __m256i FoldOnto256(__m256i x, __m256i k, __m256i y) {
  return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00), _mm256_clmulepi64_epi128(x, k, 0x11)),
                          y);
}

TARGET_VPCLMUL inline __m256i Load256(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

}  // namespace

TARGET_VPCLMUL uint32_t Crc32UpdateVpclmulqdq(uint32_t state, const unsigned char* p, size_t n) {
  if (n < 256) return Crc32UpdatePclmulqdq(state, p, n);
  // Eight chunks in flight (four registers of two), each folded 1024 bits on.
  __m256i y0 = _mm256_xor_si256(Load256(p), _mm256_castsi128_si256(_mm_cvtsi32_si128(static_cast<int>(state))));
  __m256i y1 = Load256(p + 32), y2 = Load256(p + 64), y3 = Load256(p + 96);
  p += 128, n -= 128;
  const __m256i k1024 = Pair256(kFold1024);
  for (; n >= 128; p += 128, n -= 128) {
    y0 = FoldOnto256(y0, k1024, Load256(p));
    y1 = FoldOnto256(y1, k1024, Load256(p + 32));
    y2 = FoldOnto256(y2, k1024, Load256(p + 64));
    y3 = FoldOnto256(y3, k1024, Load256(p + 96));
  }
  const __m256i k256 = Pair256(kFold256);
  __m256i y = FoldOnto256(FoldOnto256(FoldOnto256(y0, k256, y1), k256, y2), k256, y3);
  for (; n >= 32; p += 32, n -= 32) y = FoldOnto256(y, k256, Load256(p));
  // The earlier lane folded 128 bits onto the later one.
  __m128i x = FoldOnto(_mm256_castsi256_si128(y), Pair(kFold128), _mm256_extracti128_si256(y, 1));
  return Finish(x, p, n);
}

namespace {

TARGET_VPCLMUL512 inline __m512i Pair512(FoldPair k) {
  return _mm512_set_epi64(static_cast<long long>(k.hi), static_cast<long long>(k.lo), static_cast<long long>(k.hi),
                          static_cast<long long>(k.lo), static_cast<long long>(k.hi), static_cast<long long>(k.lo),
                          static_cast<long long>(k.hi), static_cast<long long>(k.lo));
}

// The four 128-bit lanes of x folded forward over the distance of k, onto y;
// both products and y are added in one three-way XOR.
TARGET_VPCLMUL512 inline __m512i FoldOnto512(__m512i x, __m512i k, __m512i y) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11), y,
                                   0x96);
}

TARGET_VPCLMUL512 inline __m512i Load512(const unsigned char* p) { return _mm512_loadu_si512(p); }

// The four lanes of z, the last of them the latest chunk, to one chunk.
TARGET_VPCLMUL512 inline __m128i ReduceLanes512(__m512i z) {
  // Lanes 0, 1 and 2 onto lane 3, over 384, 256 and 128 bits; lane 3 has a
  // zero constant, so its products vanish and it is added as it stands.
  const __m512i lanes = _mm512_set_epi64(0, 0, static_cast<long long>(kFold128.hi), static_cast<long long>(kFold128.lo),
                                         static_cast<long long>(kFold256.hi), static_cast<long long>(kFold256.lo),
                                         static_cast<long long>(kFold384.hi), static_cast<long long>(kFold384.lo));
  const __m512i folded =
      _mm512_xor_si512(_mm512_clmulepi64_epi128(z, lanes, 0x00), _mm512_clmulepi64_epi128(z, lanes, 0x11));
  // (The zero-masked extracts with every element kept are the plain ones;
  // the unmasked ones, and the cast to 256 bits, trip a maybe-uninitialized
  // warning of GCC 12.)
  const __m256i halves =
      _mm256_xor_si256(_mm512_maskz_extracti64x4_epi64(0xF, folded, 0), _mm512_maskz_extracti64x4_epi64(0xF, folded, 1));
  const __m128i x = _mm_ternarylogic_epi64(_mm256_castsi256_si128(halves), _mm256_maskz_extracti32x4_epi32(0xF, halves, 1),
                                           _mm512_maskz_extracti32x4_epi32(0xF, z, 3), 0x96);
  return x;
}

}  // namespace

TARGET_VPCLMUL512 uint32_t Crc32UpdateVpclmulqdqAvx512(uint32_t state, const unsigned char* p, size_t n) {
  if (n < 256) return Crc32UpdatePclmulqdq(state, p, n);
  // Sixteen chunks in flight (four registers of four), each folded 2048 bits
  // on. The state goes into the first chunk's low 32 bits, the rest zero.
  __m512i z0 = _mm512_xor_si512(Load512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(state))));
  __m512i z1 = Load512(p + 64), z2 = Load512(p + 128), z3 = Load512(p + 192);
  p += 256, n -= 256;
  const __m512i k2048 = Pair512(kFold2048);
  for (; n >= 256; p += 256, n -= 256) {
    z0 = FoldOnto512(z0, k2048, Load512(p));
    z1 = FoldOnto512(z1, k2048, Load512(p + 64));
    z2 = FoldOnto512(z2, k2048, Load512(p + 128));
    z3 = FoldOnto512(z3, k2048, Load512(p + 192));
  }
  // Each register onto the last, over 1536, 1024 and 512 bits: the six
  // products do not wait for one another.
  const __m512i k512 = Pair512(kFold512);
  __m512i z = FoldOnto512(z0, Pair512(kFold1536), FoldOnto512(z1, Pair512(kFold1024), FoldOnto512(z2, k512, z3)));
  for (; n >= 64; p += 64, n -= 64) z = FoldOnto512(z, k512, Load512(p));
  return Finish(ReduceLanes512(z), p, n);
}

TARGET_VPCLMUL512 __m512i Crc32Fold512Distance() { return Pair512(kFold512); }

TARGET_VPCLMUL512 uint32_t Crc32Fold512Finish(__m512i z) { return Finish(ReduceLanes512(z), nullptr, 0); }
