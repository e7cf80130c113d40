// Line ends with 256-bit registers: same contract and results as
// ScanLineScalar.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/x86/cpu_features.h"

#define SCAN_LINE_AVX2_TARGET "avx2,bmi"
inline constexpr uint32_t kScanLineAvx2Needs = X86TargetFeatures(SCAN_LINE_AVX2_TARGET);
size_t ScanLineAvx2(const char* text, size_t len, bool* plain);
