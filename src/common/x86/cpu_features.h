// What an x86 variant needs, said once.
//
// A variant's x86 header defines its list of target names as a macro,
//   #define SCAN_LINE_AVX2_TARGET "avx2,bmi"
// its code carries __attribute__((target(SCAN_LINE_AVX2_TARGET))), and its
// table row needs X86TargetFeatures(SCAN_LINE_AVX2_TARGET): the features the
// compiler may use and the features the dispatcher checks are one list.
#pragma once
#include <cstdint>
#include <string_view>

#include "common/cpu_features.h"

// The feature bits of a comma-separated list of the compiler's target
// names. A name without a bit here does not compile (in a constant
// expression), so that no target can be checked for less than it uses.
consteval uint32_t X86TargetFeatures(std::string_view list) {
  struct Target {
    std::string_view name;
    uint32_t bit;
  };
  constexpr Target kTargets[] = {
      {"sse4.1", kCpuSse41}, {"pclmul", kCpuPclmulqdq}, {"avx", kCpuAvx},       {"avx2", kCpuAvx2},
      {"vpclmulqdq", kCpuVpclmulqdq}, {"bmi", kCpuBmi1}, {"bmi2", kCpuBmi2}, {"popcnt", kCpuPopcnt},
      {"avx512f", kCpuAvx512f}, {"avx512vl", kCpuAvx512vl}, {"avx512bw", kCpuAvx512bw},
      {"avx512vbmi2", kCpuAvx512vbmi2},
  };
  uint32_t bits = 0;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    uint32_t bit = 0;
    for (const Target& t : kTargets) {
      if (t.name == name) bit = t.bit;
    }
    if (bit == 0) throw "a target name without a feature bit";
    bits |= bit;
  }
  return bits;
}
