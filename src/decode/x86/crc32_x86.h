// CRC-32 by carry-less multiplication: same results as Crc32UpdateBytewise.
#pragma once
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "common/x86/cpu_features.h"

// 128-bit registers.
#define CRC32_PCLMULQDQ_TARGET "pclmul,sse4.1"
inline constexpr uint32_t kCrc32PclmulqdqNeeds = X86TargetFeatures(CRC32_PCLMULQDQ_TARGET);
uint32_t Crc32UpdatePclmulqdq(uint32_t state, const unsigned char* p, size_t n);

// The same in VEX encoding.
#define CRC32_PCLMULQDQ_AVX_TARGET "pclmul,sse4.1,avx"
inline constexpr uint32_t kCrc32PclmulqdqAvxNeeds = X86TargetFeatures(CRC32_PCLMULQDQ_AVX_TARGET);
uint32_t Crc32UpdatePclmulqdqAvx(uint32_t state, const unsigned char* p, size_t n);

// 256-bit registers, and what the ones above need, for the short inputs and
// the final steps.
#define CRC32_VPCLMULQDQ_TARGET "vpclmulqdq,pclmul,avx2,sse4.1"
inline constexpr uint32_t kCrc32VpclmulqdqNeeds = X86TargetFeatures(CRC32_VPCLMULQDQ_TARGET);
uint32_t Crc32UpdateVpclmulqdq(uint32_t state, const unsigned char* p, size_t n);

// 512-bit registers; the 128-bit code for the short inputs and the final
// steps, as above.
#define CRC32_VPCLMULQDQ_AVX512_TARGET "vpclmulqdq,pclmul,avx512f,avx512vl,sse4.1"
inline constexpr uint32_t kCrc32VpclmulqdqAvx512Needs = X86TargetFeatures(CRC32_VPCLMULQDQ_AVX512_TARGET);
uint32_t Crc32UpdateVpclmulqdqAvx512(uint32_t state, const unsigned char* p, size_t n);

// For a kernel that folds the bytes it makes as it makes them, 64 at a time,
// in a 512-bit register z: z starts as the first 64 bytes with the state
// added to its low 32 bits, and each later block is added onto z folded 512
// bits on (both products of each lane with Crc32Fold512Distance(), and the
// block, in one three-way XOR). Crc32Fold512Finish gives the state after the
// blocks folded.
// (Declared with their target: a 512-bit register passed between functions
// needs it on both sides.)
__attribute__((target(CRC32_VPCLMULQDQ_AVX512_TARGET))) __m512i Crc32Fold512Distance();
__attribute__((target(CRC32_VPCLMULQDQ_AVX512_TARGET))) uint32_t Crc32Fold512Finish(__m512i z);
