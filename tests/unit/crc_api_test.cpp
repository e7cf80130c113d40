// The library's CRC-32 (jexo_crc32, jexo_crc32_combine) against the
// bytewise reference, in zlib's convention.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/crc32.h"
#include "jexo.h"
#include "support/jexo_encoder.h"

namespace {

uint32_t Reference(const unsigned char* p, size_t n) { return ~Crc32UpdateBytewise(0xFFFFFFFFu, p, n); }

TEST(CrcApi, AgreesWithTheReferenceAtEveryLengthAndAlignmentWholeAndInTwoPieces) {
  EXPECT_EQ(jexo_crc32(0, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(jexo_crc32(0, nullptr, 0), 0u);
  const std::string data = testenc::RandomBytes(5000 + 64, 31);
  // A start at each of four alignments of a 64-byte aligned block.
  alignas(64) static unsigned char block[5000 + 64];
  for (size_t align = 0; align < 4; ++align) {
    unsigned char* p = block + align;
    std::copy(data.begin(), data.begin() + 5000, p);
    for (size_t len = 0; len <= 5000; ++len) {
      const uint32_t want = Reference(p, len);
      ASSERT_EQ(jexo_crc32(0, p, len), want) << len << "@" << align;
      const size_t split = len * 7 / 13;
      ASSERT_EQ(jexo_crc32(jexo_crc32(0, p, split), p + split, len - split), want) << len << "@" << align;
    }
  }
}

// The CRC of a buffer of n zero bytes, by combining halves: no byte is read.
uint32_t ZerosByCombining(uint64_t n, uint32_t crc_of_block, uint64_t block) {
  uint32_t result = 0, power = crc_of_block;  // power: the CRC of `block` zeros, doubled each step
  for (uint64_t k = n / block; k != 0; k >>= 1) {
    if (k & 1) result = jexo_crc32_combine(result, power, block);
    power = jexo_crc32_combine(power, power, block);
    block *= 2;
  }
  return result;
}

TEST(CrcApi, CombineAgreesWithTheCrcOfTheJoinedBuffersPast4GiB) {
  // B is 4 GiB and more of zeros, run through jexo_crc32 1 MiB at a time
  // from a buffer used again and again, so no 4 GiB are held.
  const std::string a = testenc::RandomBytes(1000, 32);
  const std::vector<unsigned char> zeros(1 << 20, 0);
  const uint64_t n = (uint64_t{1} << 32) + (uint64_t{3} << 20);
  const uint32_t crc_a = jexo_crc32(0, a.data(), a.size());
  uint32_t joined = crc_a, b = 0;
  for (uint64_t at = 0; at < n; at += zeros.size()) {
    joined = jexo_crc32(joined, zeros.data(), zeros.size());
    b = jexo_crc32(b, zeros.data(), zeros.size());
  }
  EXPECT_EQ(jexo_crc32_combine(crc_a, b, n), joined);
  // The same CRC of B made without reading a byte of it.
  EXPECT_EQ(ZerosByCombining(n, jexo_crc32(0, zeros.data(), zeros.size()), zeros.size()), b);
  EXPECT_EQ(jexo_crc32_combine(crc_a, ~testenc::Crc32UpdateZeros(0xFFFFFFFFu, n), n), joined);
}

}  // namespace
