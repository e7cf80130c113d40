// Many data reads with 256-bit registers: same contract and results as
// DecodePlainReadsScalar.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/x86/cpu_features.h"

// One line at a time.
#define PLAIN_READS_AVX2_TARGET "avx2,bmi,bmi2,popcnt"
inline constexpr uint32_t kPlainReadsAvx2Needs = X86TargetFeatures(PLAIN_READS_AVX2_TARGET);
size_t DecodePlainReadsAvx2(const unsigned char* text, size_t len, unsigned char* out, size_t room,
                                size_t* decoded);

// 64 characters a step, through the run's line ends.
#define PLAIN_READS_AVX512_TARGET "avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt"
inline constexpr uint32_t kPlainReadsAvx512Needs = X86TargetFeatures(PLAIN_READS_AVX512_TARGET);
size_t DecodePlainReadsAvx512(const unsigned char* text, size_t len, unsigned char* out, size_t room,
                              size_t* decoded);

// The same steps, with the CRC-32 of the bytes folded in behind them while
// they are in the cache.
#define PLAIN_READS_CRC_AVX512_TARGET PLAIN_READS_AVX512_TARGET ",vpclmulqdq,pclmul,avx512vl,sse4.1"
inline constexpr uint32_t kPlainReadsCrcAvx512Needs = X86TargetFeatures(PLAIN_READS_CRC_AVX512_TARGET);
size_t DecodePlainReadsCrcAvx512(const unsigned char* text, size_t len, unsigned char* out, size_t room,
                                 size_t* decoded, uint32_t* state);
