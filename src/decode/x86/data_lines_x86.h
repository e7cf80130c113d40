// Many data reads with 256-bit registers: same contract and results as
// DecodeDataLinesScalar.
#pragma once
#include <cstddef>

// One line at a time; needs AVX2, BMI1, BMI2 and POPCNT.
size_t DecodeDataLinesAvx2Lines(const unsigned char* text, size_t len, unsigned char* out, size_t room,
                                size_t* decoded);
