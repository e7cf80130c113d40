// Many data reads with 256-bit registers: same contract and results as
// DecodeDataLinesScalar.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/x86/cpu_features.h"

// One line at a time.
#define DATA_LINES_AVX2_TARGET "avx2,bmi,bmi2,popcnt"
inline constexpr uint32_t kDataLinesAvx2Needs = X86TargetFeatures(DATA_LINES_AVX2_TARGET);
size_t DecodeDataLinesAvx2Lines(const unsigned char* text, size_t len, unsigned char* out, size_t room,
                                size_t* decoded);
