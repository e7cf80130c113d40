#include "common/decimal.h"

#include <cstdlib>

int32_t DecimalValue(const char* text) {
  long v = std::strtol(text, nullptr, 10);  // 64 bits; saturates beyond that
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}
