/*
 * Runs tables of text through three number readers and compares each result with the expected
 * value. The two decimal readers take leading white space and a sign, stop at the first other
 * character and clamp at their type's limits. The hex reader takes digits only and wraps instead.
 * A failing row prints its text in quotes, so that blanks and empty input show.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "common/decimal.h"
#include "decode/hex_value.h"

namespace {

TEST(DecimalValue, ReadsAsStrtolAndClampsTo32Bits) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"128", 128},
      {"  \t42 bytes", 42},
      {"+7", 7},
      {"-15", -15},
      {"", 0},
      {"abc", 0},
      {"- 5", 0},
      {"12x34", 12},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"99999999999999999999999", INT32_MAX},
      {"-99999999999999999999999", INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(DecimalValue(c.text), c.value) << '"' << c.text << '"';
}

// Leading zeros must not count towards overflow: the row of zeros ending in 42 is longer than
// INT64_MAX written out, yet gives 42.
TEST(DecimalValue64, ReadsAsStrtolAndClampsTo64Bits) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {
      {"128", 128},
      {"  \t42 bytes", 42},
      {"-15", -15},
      {"", 0},
      {"- 5", 0},
      {"2147483648", 2147483648},
      {"4294967297x", 4294967297},
      {"007", 7},
      {"999999999999999999", 999999999999999999},
      {"999999999999999999,1", 999999999999999999},
      {"0000000000000000000000042", 42},
      {"-4294967297", -4294967297},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", INT64_MIN},
      {"99999999999999999999999", INT64_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(DecimalValue64(c.text), c.value) << '"' << c.text << '"';
}

// Each digit shifts the value by four bits, so of "0123456789" the leading 01 falls off the top.
TEST(HexValue, ReadsDigitsModulo2To32) {
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"cbf43926", 0xCBF43926u},
      {"CBF43926", 0xCBF43926u},
      {"0123456789", 0x23456789u},  // only the last eight digits count
      {"", 0},
      {" 1F", 0},  // no white space skipped
      {"0x1F", 0},  // no prefix
      {"ff zz", 0xFFu},
      {"-1", 0},
      {"deadBEEFg", 0xDEADBEEFu},
  };
  for (const auto& c : cases) EXPECT_EQ(HexValue(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
