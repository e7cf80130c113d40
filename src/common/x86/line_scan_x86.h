// Line ends with 256-bit registers: same contract and results as
// ScanLineScalar.
#pragma once
#include <cstddef>

// Needs AVX2 and BMI1.
size_t ScanLineAvx2(const char* text, size_t len, bool* plain);
