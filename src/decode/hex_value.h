#pragma once
#include <cstdint>

// Reads hexadecimal digits (0-9, A-F, a-f) from the start of text, modulo
// 2^32, up to the first other character; no digits give 0. No "0x" prefix.
uint32_t HexValue(const char* text);
