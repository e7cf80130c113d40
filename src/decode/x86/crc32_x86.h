// CRC-32 by carry-less multiplication: same results as Crc32UpdateBytewise.
#pragma once
#include <cstddef>
#include <cstdint>

// 128-bit registers; needs PCLMULQDQ and SSE4.1.
uint32_t Crc32UpdatePclmulqdq(uint32_t state, const unsigned char* p, size_t n);

// The same in VEX encoding; needs AVX besides.
uint32_t Crc32UpdatePclmulqdqAvx(uint32_t state, const unsigned char* p, size_t n);

// 256-bit registers; needs VPCLMULQDQ and AVX2 (and what the one above needs,
// for the short inputs and the final steps).
uint32_t Crc32UpdateVpclmulqdq(uint32_t state, const unsigned char* p, size_t n);
