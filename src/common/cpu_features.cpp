#include "common/cpu_features.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

constexpr CpuFeatureName kNames[] = {
    {"sse2", kCpuSse2}, {"sse4.1", kCpuSse41}, {"pclmulqdq", kCpuPclmulqdq}, {"avx", kCpuAvx},
    {"avx2", kCpuAvx2}, {"vpclmulqdq", kCpuVpclmulqdq}, {"bmi2", kCpuBmi2}, {"popcnt", kCpuPopcnt}, {"bmi1", kCpuBmi1},
};

#if defined(__x86_64__)

// XCR0: which register states the operating system saves and restores.
uint64_t ReadXcr0() {
  uint32_t lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<uint64_t>(hi) << 32) | lo;
}

uint32_t DetectFeatures() {
  uint32_t features = kCpuSse2;
  unsigned max_leaf, a, b, c, d;
  if (!__get_cpuid(0, &max_leaf, &b, &c, &d) || max_leaf < 1) return features;
  __get_cpuid(1, &a, &b, &c, &d);
  if (c & bit_SSE4_1) features |= kCpuSse41;
  if (c & bit_PCLMUL) features |= kCpuPclmulqdq;
  if (c & bit_POPCNT) features |= kCpuPopcnt;
  // The 256-bit registers are usable only when the OS saves them too (XMM
  // and YMM state in XCR0), which needs XSAVE enabled by the OS.
  const bool ymm_saved = (c & bit_OSXSAVE) && (ReadXcr0() & 0x6) == 0x6;
  if ((c & bit_AVX) && ymm_saved) features |= kCpuAvx;
  if (max_leaf >= 7) {
    __get_cpuid_count(7, 0, &a, &b, &c, &d);
    if (b & bit_BMI) features |= kCpuBmi1;
    if (b & bit_BMI2) features |= kCpuBmi2;
    if ((features & kCpuAvx) && (b & bit_AVX2)) features |= kCpuAvx2;
    if ((features & kCpuAvx) && (c & bit_VPCLMULQDQ)) features |= kCpuVpclmulqdq;
  }
  // No known CPU has carry-less multiplication without SSE4.1, but the
  // variants use both, so each needs its own bit.
  return features;
}

#else

uint32_t DetectFeatures() { return 0; }

#endif

uint32_t ReadFeatures() {
  uint32_t features = DetectFeatures();
#ifdef JEXODEC_TEST_HOOKS
  if (const char* list = std::getenv("JEXODEC_DISABLE_CPU_FEATURES")) features = WithoutCpuFeatures(features, list);
#endif
  return features;
}

}  // namespace

std::span<const CpuFeatureName> CpuFeatureNames() { return kNames; }

uint32_t CpuFeatures() {
  static const uint32_t features = ReadFeatures();
  return features;
}

uint32_t WithoutCpuFeatures(uint32_t detected, const char* list) {
  std::string_view rest = list;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view name = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (name.empty()) continue;
    if (name == "all") {
      detected = 0;
      continue;
    }
    bool known = false;
    for (const auto& f : kNames) {
      if (name == f.name) {
        detected &= ~f.bit;
        known = true;
      }
    }
    if (!known) {
      std::fprintf(stderr, "JEXODEC_DISABLE_CPU_FEATURES: unknown CPU feature \"%.*s\"; known: all",
                   static_cast<int>(name.size()), name.data());
      for (const auto& f : kNames) std::fprintf(stderr, ", %s", f.name);
      std::fputc('\n', stderr);
      std::abort();
    }
  }
  return detected;
}
