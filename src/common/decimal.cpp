/*
 * Both readers share one strtol conversion; the narrower clamps before its cast, so "3000000000"
 * gives 2147483647 instead of a negative number.
 */
#include "common/decimal.h"

#include <cstdlib>

static_assert(sizeof(long) == sizeof(int64_t), "strtol must read 64 bits, as it does on Linux");

int64_t DecimalValue64(const char* text) {
  return std::strtol(text, nullptr, 10);  // saturates beyond 64 bits
}

int32_t DecimalValue(const char* text) {
  int64_t v = DecimalValue64(text);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}
