/*
 * Builds the value from the left, one digit at a time.
 */
#include "decode/hex_value.h"

uint32_t HexValue(const char* text) {
  uint32_t value = 0;
  for (;; ++text) {
    unsigned char c = static_cast<unsigned char>(*text);
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return value;
    }
    // "1A" gives 1, then 1 * 16 + 10 = 26; a ninth digit pushes the first out.
    value = value * 16 + digit;
  }
}
