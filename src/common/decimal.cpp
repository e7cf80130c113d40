#include "common/decimal.h"

#include <cstdlib>

static_assert(sizeof(long) == sizeof(int64_t), "strtol must read 64 bits, as it does on Linux");

int64_t DecimalValue64(const char* text) {
  // Plain digits, as the program's own lines carry them, read here: up to 18
  // of them cannot leave the range. Anything else (blanks, a sign, more
  // digits) takes the C library's conversion, which saturates beyond 64 bits.
  int64_t value = 0;
  int n = 0;
  for (; n < 18 && text[n] >= '0' && text[n] <= '9'; ++n) value = value * 10 + (text[n] - '0');
  if (n > 0 && !(text[n] >= '0' && text[n] <= '9')) return value;
  return std::strtol(text, nullptr, 10);
}

int32_t DecimalValue(const char* text) {
  int64_t v = DecimalValue64(text);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}
