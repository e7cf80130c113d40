#include "decode/crc32.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include "decode/x86/crc32_x86.h"
#endif

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// Tables for slicing by eight: row 0 is T itself; row k advances a byte's
// contribution by k more zero bytes, so eight bytes are folded at once.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeTables() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t v = n;
    for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ kPolynomial : v >> 1;
    t[0][n] = v;
  }
  for (int k = 1; k < 8; ++k) {
    for (uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
  }
  return t;
}

constexpr auto kTables = MakeTables();

static_assert(std::endian::native == std::endian::little, "the word loads below assume little-endian");

}  // namespace

uint32_t Crc32UpdateBytewise(uint32_t state, const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) state = (state >> 8) ^ kTables[0][(state ^ p[i]) & 0xFF];
  return state;
}

uint32_t Crc32UpdateSlice8(uint32_t state, const unsigned char* p, size_t n) {
  while (n >= 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= state;
    state = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
            kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
            kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  return Crc32UpdateBytewise(state, p, n);
}

namespace {

constexpr KernelVariant<Crc32UpdateFn> kCrc32Variants[] = {
#if defined(__x86_64__)
    {"vpclmulqdq_avx512", kCrc32VpclmulqdqAvx512Needs, Crc32UpdateVpclmulqdqAvx512},
    {"vpclmulqdq_avx2", kCrc32VpclmulqdqNeeds, Crc32UpdateVpclmulqdq},
    {"pclmulqdq_avx", kCrc32PclmulqdqAvxNeeds, Crc32UpdatePclmulqdqAvx},
    {"pclmulqdq", kCrc32PclmulqdqNeeds, Crc32UpdatePclmulqdq},
#endif
    {"slice8", 0, Crc32UpdateSlice8},
    {"bytewise", 0, Crc32UpdateBytewise},
};

}  // namespace

constinit DispatchedKernel<Crc32UpdateFn> g_crc32_update{kFirstCall<&g_crc32_update, kCrc32Variants>};

std::span<const KernelVariant<Crc32UpdateFn>> Crc32Variants() { return kCrc32Variants; }

namespace {

// a * b modulo the CRC polynomial, both polynomials in the reflected order
// of the CRC (bit 31 is x^0).
constexpr uint32_t MultiplyModP(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
    if (a & m) product ^= b;
    b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return product;
}

// Up to this many bytes a CRC is moved a byte at a time.
constexpr uint64_t kCombineByBytesMax = 8;

// x^(8 * 2^k) modulo the polynomial for every k of a 64-bit length: the
// factor that moves a CRC past 2^k bytes.
constexpr std::array<uint32_t, 64> kPowersOfBytes = [] {
  std::array<uint32_t, 64> powers{};
  uint32_t square = 1u << 23;  // x^8, one byte
  for (uint32_t& p : powers) {
    p = square;
    square = MultiplyModP(square, square);
  }
  return powers;
}();

// x^(8 * n) modulo the polynomial: the factor that moves a CRC past n bytes,
// one product for each bit of n past its lowest (a part of one byte costs
// none; the CRCs of parts in order are combined one a part).
uint32_t PowerOfBytes(uint64_t n) {
  uint32_t power = 1u << 31;  // x^0
  bool first = true;
  for (size_t k = 0; n != 0; n >>= 1, ++k) {
    if ((n & 1) == 0) continue;
    power = first ? kPowersOfBytes[k] : MultiplyModP(kPowersOfBytes[k], power);
    first = false;
  }
  return power;
}

}  // namespace

uint32_t Crc32Combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b) {
  // Past a few bytes one table step a byte is cheaper than the product: a
  // byte of zeros moves the CRC's register by x^8.
  if (length_b <= kCombineByBytesMax) {
    for (uint64_t i = 0; i < length_b; ++i) crc_a = (crc_a >> 8) ^ kTables[0][crc_a & 0xFF];
    return crc_a ^ crc_b;
  }
  return MultiplyModP(PowerOfBytes(length_b), crc_a) ^ crc_b;
}
