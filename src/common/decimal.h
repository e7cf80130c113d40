#pragma once
#include <cstdint>

// Reads a decimal field as the C library's base-10 conversion does (leading
// white space, an optional sign, digits; 0 without digits; the rest ignored)
// and clamps it to the signed 32-bit range.
int32_t DecimalValue(const char* text);
