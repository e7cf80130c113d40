#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "decode/crc32.h"
#include "support/guarded_buffer.h"
#include "support/kernel_variants.h"
#include "support/jexo_encoder.h"

namespace {

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(Crc32, ReferenceMatchesTheCheckValueAndABitwiseCrc) {
  EXPECT_EQ(~Crc32UpdateBytewise(0xFFFFFFFFu, Bytes("123456789"), 9), 0xCBF43926u);
  Crc32 c;
  Crc32Reset(&c);
  EXPECT_EQ(Crc32Value(&c), 0u);  // no bytes at all give 0
  std::string data = testenc::RandomBytes(3000, 5);
  for (size_t len : {1u, 2u, 255u, 256u, 3000u}) {
    std::string s = data.substr(0, len);
    EXPECT_EQ(~Crc32UpdateBytewise(0xFFFFFFFFu, Bytes(s), s.size()), testenc::BitwiseCrc32(s)) << len;
  }
}

// The CRC of two pieces, joined from theirs, is the CRC of the whole: at
// every split of a short text, and past lengths of 4 GiB of zeros.
TEST(Crc32Combine, JoinsThePiecesCrcs) {
  const std::string data = testenc::RandomBytes(600, 12);
  for (size_t split = 0; split <= data.size(); ++split) {
    const std::string a = data.substr(0, split), b = data.substr(split);
    ASSERT_EQ(Crc32Combine(testenc::BitwiseCrc32(a), testenc::BitwiseCrc32(b), b.size()), testenc::BitwiseCrc32(data))
        << split;
  }
  const uint32_t head = testenc::BitwiseCrc32(data);
  for (uint64_t n : {uint64_t{1}, uint64_t{4096}, (uint64_t{1} << 32) + 3, uint64_t{5} << 33}) {
    const uint32_t zeros = ~testenc::Crc32UpdateZeros(0xFFFFFFFFu, n);
    EXPECT_EQ(Crc32Combine(head, zeros, n), ~testenc::Crc32UpdateZeros(~head, n)) << n;
  }
}

using Variant = KernelVariant<Crc32UpdateFn>;

class Crc32Variant : public testing::TestWithParam<Variant> {};

TEST_P(Crc32Variant, AgreesWithTheReferenceAtEveryLengthAndStart) {
  const Crc32UpdateFn fn = GetParam().fn;
  if (fn == Crc32UpdateBytewise) GTEST_SKIP() << "the reference itself";
  std::string data = testenc::RandomBytes(700, 11);
  for (size_t start = 0; start < 64; ++start) {
    for (size_t len = 0; len <= 600; ++len) {
      const unsigned char* p = Bytes(data) + start;
      // A state other than the initial one, so that it is folded in right.
      uint32_t seed = static_cast<uint32_t>(len * 0x9E3779B9u + start);
      ASSERT_EQ(fn(seed, p, len), Crc32UpdateBytewise(seed, p, len)) << len << "@" << start;
    }
  }
}

TEST_P(Crc32Variant, LongInputsAndEveryByteValue) {
  const Crc32UpdateFn fn = GetParam().fn;
  std::string every;
  for (int rep = 0; rep < 40; ++rep)
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  EXPECT_EQ(~fn(0xFFFFFFFFu, Bytes(every), every.size()), testenc::BitwiseCrc32(every));
  std::string data = testenc::RandomBytes(100000, 3);
  for (size_t len : {1023u, 1024u, 1025u, 4096u, 65536u + 17u, 100000u})
    EXPECT_EQ(~fn(0xFFFFFFFFu, Bytes(data), len), testenc::BitwiseCrc32(std::string_view(data).substr(0, len)))
        << len;
  std::string zeros(5000, '\0');
  EXPECT_EQ(~fn(0xFFFFFFFFu, Bytes(zeros), zeros.size()), testenc::BitwiseCrc32(zeros));
}

TEST_P(Crc32Variant, SplitAtRandomPointsGivesTheCrcOfTheWhole) {
  const Crc32UpdateFn fn = GetParam().fn;
  std::string data = testenc::RandomBytes(20000, 9);
  const uint32_t whole = testenc::BitwiseCrc32(data);
  std::mt19937 gen(4);
  for (int round = 0; round < 200; ++round) {
    uint32_t state = 0xFFFFFFFFu;
    size_t at = 0;
    while (at < data.size()) {
      size_t piece = gen() % (round % 2 ? 64 : 3000);
      if (piece > data.size() - at) piece = data.size() - at;
      state = fn(state, Bytes(data) + at, piece);
      at += piece;
    }
    ASSERT_EQ(~state, whole) << "round " << round;
  }
}

TEST_P(Crc32Variant, ReadsNothingBeyondItsInput) {
  const Crc32UpdateFn fn = GetParam().fn;
  testenc::GuardedBuffer guarded(4096);
  std::string data = testenc::RandomBytes(600, 13);
  for (size_t len = 0; len <= 600; ++len) {
    unsigned char* p = guarded.Last(len);
    std::copy(data.begin(), data.begin() + static_cast<long>(len), p);
    ASSERT_EQ(fn(0xFFFFFFFFu, p, len), Crc32UpdateBytewise(0xFFFFFFFFu, p, len)) << len;
  }
}

// Lengths of several 256-byte steps, the largest step there is, and across
// every length at which a variant turns to the next smaller one, at starts
// of several alignments and with a state other than the initial one. The
// reference's states are taken one byte at a time from the same seed. At
// start 0 each input also ends right before a guard page.
TEST_P(Crc32Variant, AgreesWithTheReferenceAtEveryLengthFrom1000To5000) {
  const Crc32UpdateFn fn = GetParam().fn;
  if (fn == Crc32UpdateBytewise) GTEST_SKIP() << "the reference itself";
  const std::string data = testenc::RandomBytes(5100, 17);
  testenc::GuardedBuffer guarded(5000);
  for (size_t start : {0u, 1u, 13u, 63u}) {
    const unsigned char* p = Bytes(data) + start;
    const uint32_t seed = 0x2545F491u * static_cast<uint32_t>(start + 1);
    uint32_t want = Crc32UpdateBytewise(seed, p, 999);
    for (size_t len = 1000; len <= 5000; ++len) {
      want = Crc32UpdateBytewise(want, p + len - 1, 1);
      ASSERT_EQ(fn(seed, p, len), want) << len << "@" << start;
      if (start == 0) {
        unsigned char* q = guarded.Last(len);
        std::copy(p, p + len, q);
        ASSERT_EQ(fn(seed, q, len), want) << len << " before the guard page";
      }
    }
  }
}

TEST_P(Crc32Variant, OneMebibyte) {
  const Crc32UpdateFn fn = GetParam().fn;
  constexpr size_t kLen = size_t{1} << 20;
  const std::string data = testenc::RandomBytes(kLen + 64, 21);
  for (size_t start : {0u, 5u, 32u, 63u}) {
    const unsigned char* p = Bytes(data) + start;
    const uint32_t seed = 0x6A09E667u ^ static_cast<uint32_t>(start);
    EXPECT_EQ(fn(seed, p, kLen), Crc32UpdateBytewise(seed, p, kLen)) << start;
  }
  testenc::GuardedBuffer guarded(kLen);
  unsigned char* q = guarded.Last(kLen);
  std::copy(Bytes(data), Bytes(data) + kLen, q);
  EXPECT_EQ(~fn(0xFFFFFFFFu, q, kLen), testenc::BitwiseCrc32(std::string_view(data).substr(0, kLen)));
}

JEXODEC_INSTANTIATE_VARIANTS(Crc32Variant, Crc32Variants());

}  // namespace
