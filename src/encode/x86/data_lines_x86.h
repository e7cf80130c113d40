// Data-line encoding with 256-bit registers: same contract and text as
// EncodeDataBytewise.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/x86/cpu_features.h"
#include "encode/data_lines.h"

#define ENCODE_DATA_AVX2_TARGET "avx2,bmi,popcnt"
inline constexpr uint32_t kEncodeDataAvx2Needs = X86TargetFeatures(ENCODE_DATA_AVX2_TARGET);
size_t EncodeDataAvx2(DataLines* s, const unsigned char* in, size_t n, unsigned char* out, size_t room,
                      size_t* written);
