#pragma once
#include <cstdint>

// Decimal fields are read as the C library's base-10 conversion reads them
// (leading white space, an optional sign, digits; 0 without digits; the rest
// ignored), in 64 bits, and then clamped to the reader's range.

// Sizes and positions: the signed 64-bit range.
int64_t DecimalValue64(const char* text);

// Line lengths and part numbers: the signed 32-bit range.
int32_t DecimalValue(const char* text);
