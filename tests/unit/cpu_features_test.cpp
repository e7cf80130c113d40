/*
 * Checks how CPU features are struck from a mask by name, and that each kernel called here ends up
 * on a row of its table that this CPU supports. The dispatch test calls a kernel first and reads
 * its pointer afterwards, then hands both table and pointer to ExpectDispatched. The tests that
 * remove features by name or look at the environment variable are built only with
 * JEXODEC_TEST_HOOKS.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "common/cpu_features.h"
#include "common/line_scan.h"
#include "decode/crc32.h"
#include "decode/data_line.h"
#include "decode/plain_reads.h"
#include "encode/data_lines.h"

namespace {

#ifdef JEXODEC_TEST_HOOKS
TEST(CpuFeatures, NamedFeaturesAreRemoved) {
  // The loop over the feature names below relies on their bits being set here: for a bit that is
  // missing, the check would pass even if the name removed nothing.
  const uint32_t all = kCpuSse2 | kCpuSse41 | kCpuPclmulqdq | kCpuAvx | kCpuAvx2 | kCpuVpclmulqdq | kCpuBmi2 |
                       kCpuPopcnt | kCpuBmi1 | kCpuAvx512f | kCpuAvx512vl | kCpuAvx512bw | kCpuAvx512vbmi2;
  // Empty items between commas are skipped, and "all" clears the mask even behind another name.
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
  // Names are matched with their case, so "AVX2" is as unknown as "avx3".
  EXPECT_DEATH(WithoutCpuFeatures(kCpuAvx2, "AVX2"), "unknown CPU feature");
}
#endif  // JEXODEC_TEST_HOOKS

// A table ends in a row that needs nothing, and once the kernel has been
// called, its pointer holds a row of the table that this CPU runs.
template <typename Fn>
void ExpectDispatched(std::span<const KernelVariant<Fn>> table, Fn in_use) {
  // Must stop here on an empty table, because back() on an empty span is undefined.
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(table.back().needs, 0u) << table.back().name;
  bool found = false;
  for (const auto& v : SupportedVariants(table)) found = found || v.fn == in_use;
  EXPECT_TRUE(found);
}

TEST(CpuFeatures, EveryKernelEndsPortableAndRunsARowOfItsTable) {
  const unsigned char x[] = "x\n";
  unsigned char out[2];
  bool flag;
  size_t n;
  // The calls serve to settle the pointers, so their results go unchecked; each must come before
  // the Get() that follows it.
  ScanLine(reinterpret_cast<const char*>(x), 2, &flag);
  ExpectDispatched(ScanLineVariants(), g_scan_line.Get());
  Crc32 c;
  Crc32Update(&c, x, 1);
  ExpectDispatched(Crc32Variants(), g_crc32_update.Get());
  DecodeDataLine(x, 1, out, &flag);
  ExpectDispatched(DecodeDataLineVariants(), g_decode_data_line.Get());
  DecodePlainReads(x, 2, out, 2, &n);
  ExpectDispatched(DecodePlainReadsVariants(), g_decode_plain_reads.Get());
  DataLines lines;
  size_t written;
  EncodeData(&lines, x, 1, out, 0, &written);
  ExpectDispatched(EncodeDataVariants(), g_encode_data.Get());
}

}  // namespace

#ifdef JEXODEC_TEST_HOOKS
TEST(CpuFeatures, TheEnvironmentVariableIsHonoured) {
  // Run with every feature disabled (the portable suite): nothing is left.
  const char* list = std::getenv("JEXODEC_DISABLE_CPU_FEATURES");
  // Only the exact value "all" runs the checks; "avx2,all" is skipped too.
  if (!list || std::string_view(list) != "all") GTEST_SKIP() << "JEXODEC_DISABLE_CPU_FEATURES is not \"all\"";
  EXPECT_EQ(CpuFeatures(), 0u);
  for (const auto& v : SupportedVariants(Crc32Variants())) EXPECT_EQ(v.needs, 0u) << v.name;
}
#endif
