// Squeezing bytes out of a 256-bit register: the kept bytes of 32 moved to
// the front, in order, and stored. Shared by the data-line kernels.
#pragma once
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

// For each 8-bit mask of bytes to keep: the byte shuffle that moves them to
// the front, in order (0x80, which gives a zero byte, fills the rest).
constexpr std::array<uint64_t, 256> MakeCompressTable() {
  std::array<uint64_t, 256> t{};
  for (unsigned m = 0; m < 256; ++m) {
    uint64_t s = 0;
    int k = 0;
    for (int j = 0; j < 8; ++j)
      if (m & (1u << j)) s |= static_cast<uint64_t>(j) << (8 * k++);
    for (; k < 8; ++k) s |= 0x80ull << (8 * k);
    t[m] = s;
  }
  return t;
}

inline constexpr auto kCompress = MakeCompressTable();

// Stores the bytes of v whose bits are set in `keep` at out, in order, and
// returns how many. Writes up to 32 bytes at out: behind the bytes that count
// is junk, which the next store overwrites.
__attribute__((target("avx2,popcnt"))) inline size_t StoreKept32(__m256i v, uint32_t keep, unsigned char* out) {
  // The bytes to keep go to the front eight at a time; shuffles work within
  // each 128-bit half, whose upper eight bytes are indices 8..15.
  const uint32_t k0 = keep & 0xFF, k1 = (keep >> 8) & 0xFF, k2 = (keep >> 16) & 0xFF, k3 = keep >> 24;
  const long long up = 0x0808080808080808ll;
  const __m256i shuffle =
      _mm256_set_epi64x(static_cast<long long>(kCompress[k3]) + up, static_cast<long long>(kCompress[k2]),
                        static_cast<long long>(kCompress[k1]) + up, static_cast<long long>(kCompress[k0]));
  const __m256i packed = _mm256_shuffle_epi8(v, shuffle);
  const __m128i lo = _mm256_castsi256_si128(packed), hi = _mm256_extracti128_si256(packed, 1);
  // Four stores of eight bytes, each behind the kept bytes of the one before.
  size_t o = 0;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), lo);
  o += static_cast<size_t>(_mm_popcnt_u32(k0));
  _mm_storeh_pi(reinterpret_cast<__m64*>(out + o), _mm_castsi128_ps(lo));
  o += static_cast<size_t>(_mm_popcnt_u32(k1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + o), hi);
  o += static_cast<size_t>(_mm_popcnt_u32(k2));
  _mm_storeh_pi(reinterpret_cast<__m64*>(out + o), _mm_castsi128_ps(hi));
  return o + static_cast<size_t>(_mm_popcnt_u32(k3));
}
