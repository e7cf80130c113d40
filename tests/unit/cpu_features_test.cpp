#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "common/cpu_features.h"
#include "decode/crc32.h"
#include "decode/data_line.h"

namespace {

TEST(CpuFeatures, NamedFeaturesAreRemoved) {
  const uint32_t all = kCpuSse2 | kCpuSse41 | kCpuPclmulqdq | kCpuAvx | kCpuAvx2 | kCpuVpclmulqdq | kCpuBmi2 | kCpuPopcnt | kCpuBmi1;
  struct Case {
    const char* list;
    uint32_t left;
  } cases[] = {
      {"", all},
      {"avx2", all & ~kCpuAvx2},
      {"avx2,pclmulqdq", all & ~(kCpuAvx2 | kCpuPclmulqdq)},
      {",sse4.1,,bmi2,", all & ~(kCpuSse41 | kCpuBmi2)},
      {"all", 0},
      {"vpclmulqdq,all", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutCpuFeatures(all, c.list), c.left) << '"' << c.list << '"';
  for (const auto& f : CpuFeatureNames()) EXPECT_EQ(WithoutCpuFeatures(all, f.name), all & ~f.bit) << f.name;
}

TEST(CpuFeaturesDeathTest, AnUnknownNameAborts) {
  // A misspelt name would otherwise leave the vector code enabled unnoticed.
  EXPECT_DEATH(WithoutCpuFeatures(kCpuAvx2, "avx2,avx3"), "unknown CPU feature \"avx3\"");
  EXPECT_DEATH(WithoutCpuFeatures(kCpuAvx2, "AVX2"), "unknown CPU feature");
}

template <typename Fn>
void ExpectWellFormed(std::span<const KernelVariant<Fn>> table) {
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(table.back().needs, 0u) << "the last row must be the portable reference";
  EXPECT_EQ(BestVariant(table), SupportedVariants(table).front().fn);
}

TEST(CpuFeatures, TablesEndPortableAndDispatchPicksTheFirstSupportedRow) {
  ExpectWellFormed(Crc32Variants());
  ExpectWellFormed(DecodeDataLineVariants());
  // The first call replaces the dispatching pointer by the chosen variant.
  Crc32 c;
  Crc32Update(&c, reinterpret_cast<const unsigned char*>("x"), 1);
  EXPECT_EQ(g_crc32_update, BestVariant(Crc32Variants()));
  bool dangling;
  unsigned char out[1];
  DecodeDataLine(reinterpret_cast<const unsigned char*>("x"), 1, out, &dangling);
  EXPECT_EQ(g_decode_data_line, BestVariant(DecodeDataLineVariants()));
}

}  // namespace

#ifdef JEXODEC_TEST_HOOKS
TEST(CpuFeatures, TheEnvironmentVariableIsHonoured) {
  // Run with every feature disabled (the portable suite): nothing is left.
  const char* list = std::getenv("JEXODEC_DISABLE_CPU_FEATURES");
  if (!list || std::string_view(list) != "all") GTEST_SKIP() << "JEXODEC_DISABLE_CPU_FEATURES is not \"all\"";
  EXPECT_EQ(CpuFeatures(), 0u);
  EXPECT_EQ(SupportedVariants(Crc32Variants()).size(), 2u);
}
#endif
