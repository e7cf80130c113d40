/*
 * Turns CPU detection into one cached bit mask that kernel tables are matched against. CpuFeatures
 * runs ReadFeatures once, which in test builds passes the detected bits through
 * WithoutCpuFeatures. That filter looks names up in the same table CpuFeatureNames hands out.
 */
#include "common/cpu_features.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr CpuFeatureName kNames[] = {
    {"sse2", kCpuSse2}, {"sse4.1", kCpuSse41}, {"pclmulqdq", kCpuPclmulqdq}, {"avx", kCpuAvx},
    {"avx2", kCpuAvx2}, {"vpclmulqdq", kCpuVpclmulqdq}, {"bmi2", kCpuBmi2}, {"popcnt", kCpuPopcnt}, {"bmi1", kCpuBmi1},
    {"avx512f", kCpuAvx512f}, {"avx512vl", kCpuAvx512vl}, {"avx512bw", kCpuAvx512bw},
    {"avx512vbmi2", kCpuAvx512vbmi2},
};

uint32_t ReadFeatures() {
  uint32_t features = DetectCpuFeatures();
#ifdef JEXODEC_TEST_HOOKS
  if (const char* list = std::getenv("JEXODEC_DISABLE_CPU_FEATURES")) features = WithoutCpuFeatures(features, list);
#endif
  return features;
}

}  // namespace

std::span<const CpuFeatureName> CpuFeatureNames() { return kNames; }

#if !defined(__x86_64__)
// With no bits set, only rows that need nothing pass CpuHas.
uint32_t DetectCpuFeatures() { return 0; }
#endif

uint32_t CpuFeatures() {
  // Initialised once even when threads race here; later changes to the environment have no effect.
  static const uint32_t features = ReadFeatures();
  return features;
}

#ifdef JEXODEC_TEST_HOOKS
uint32_t WithoutCpuFeatures(uint32_t detected, const char* list) {
  std::string_view rest = list;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view name = rest.substr(0, comma);
    // Without a comma the name took everything left, and the empty rest ends the loop.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (name.empty()) continue;
    if (name == "all") {
      detected = 0;
      continue;
    }
    bool known = false;
    for (const auto& f : kNames) {
      if (name == f.name) {
        // Clears this bit alone: "avx" leaves avx2 set.
        detected &= ~f.bit;
        known = true;
      }
    }
    if (!known) {
      // The name is a slice of the list without its own NUL, so its length is passed.
      std::fprintf(stderr, "JEXODEC_DISABLE_CPU_FEATURES: unknown CPU feature \"%.*s\"; known: all",
                   static_cast<int>(name.size()), name.data());
      for (const auto& f : kNames) std::fprintf(stderr, ", %s", f.name);
      std::fputc('\n', stderr);
      std::abort();
    }
  }
  return detected;
}
#endif  // JEXODEC_TEST_HOOKS
