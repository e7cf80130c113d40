// Data-line decoding with 256-bit registers: same contract and results as
// DecodeDataLineScalar.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/x86/cpu_features.h"

#define DATA_LINE_AVX2_TARGET "avx2,bmi,popcnt"
inline constexpr uint32_t kDataLineAvx2Needs = X86TargetFeatures(DATA_LINE_AVX2_TARGET);
size_t DecodeDataLineAvx2(const unsigned char* text, size_t len, unsigned char* out, bool* dangling_escape);
