// The x86 features, from cpuid and, for the vector registers, xgetbv.
#include "common/x86/cpu_features.h"

#include <cpuid.h>

namespace {

// XCR0: which register states the operating system saves and restores.
uint64_t ReadXcr0() {
  uint32_t lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<uint64_t>(hi) << 32) | lo;
}

}  // namespace

uint32_t DetectCpuFeatures() {
  uint32_t features = kCpuSse2;
  unsigned max_leaf, a, b, c, d;
  if (!__get_cpuid(0, &max_leaf, &b, &c, &d) || max_leaf < 1) return features;
  __get_cpuid(1, &a, &b, &c, &d);
  if (c & bit_SSE4_1) features |= kCpuSse41;
  if (c & bit_PCLMUL) features |= kCpuPclmulqdq;
  if (c & bit_POPCNT) features |= kCpuPopcnt;
  // The 256-bit registers are usable only when the OS saves them too (XMM
  // and YMM state in XCR0), which needs XSAVE enabled by the OS.
  const uint64_t xcr0 = (c & bit_OSXSAVE) ? ReadXcr0() : 0;
  const bool ymm_saved = (xcr0 & 0x6) == 0x6;
  // AVX-512 needs, besides, the opmask registers (bit 5), the upper halves
  // of zmm0-15 (bit 6) and all of zmm16-31 (bit 7) saved.
  const bool zmm_saved = (xcr0 & 0xE6) == 0xE6;
  if ((c & bit_AVX) && ymm_saved) features |= kCpuAvx;
  if (max_leaf >= 7) {
    __get_cpuid_count(7, 0, &a, &b, &c, &d);
    if (b & bit_BMI) features |= kCpuBmi1;
    if (b & bit_BMI2) features |= kCpuBmi2;
    if ((features & kCpuAvx) && (b & bit_AVX2)) features |= kCpuAvx2;
    if ((features & kCpuAvx) && (c & bit_VPCLMULQDQ)) features |= kCpuVpclmulqdq;
    if ((features & kCpuAvx2) && zmm_saved && (b & bit_AVX512F)) {
      features |= kCpuAvx512f;
      if (b & bit_AVX512VL) features |= kCpuAvx512vl;
      if (b & bit_AVX512BW) features |= kCpuAvx512bw;
      if (c & bit_AVX512VBMI2) features |= kCpuAvx512vbmi2;
    }
  }
  // No known CPU has carry-less multiplication without SSE4.1, but the
  // variants use both, so each needs its own bit.
  return features;
}
