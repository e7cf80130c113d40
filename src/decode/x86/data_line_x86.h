// Data-line decoding with 256-bit registers: same contract and results as
// DecodeDataLineScalar.
#pragma once
#include <cstddef>

// Needs AVX2, BMI1 and POPCNT.
size_t DecodeDataLineAvx2(const unsigned char* text, size_t len, unsigned char* out, bool* dangling_escape);
