// GoogleTest glue for suites that run once per row of a kernel's table.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "common/cpu_features.h"

// Prints a row as its name in test output.
template <typename Fn>
void PrintTo(const KernelVariant<Fn>& v, std::ostream* os) {
  *os << v.name;
}

// A variant's name as a test name, which may hold letters, digits and '_'
// only: "a-b" becomes "a_b".
inline std::string VariantTestName(const char* name) {
  std::string s(name);
  for (char& ch : s) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return s;
}

// The rows this CPU runs, as test parameters named after the variant.
#define JEXODEC_INSTANTIATE_VARIANTS(suite, table)                                            \
  INSTANTIATE_TEST_SUITE_P(Supported, suite, testing::ValuesIn(SupportedVariants(table)),      \
                           [](const auto& row) { return VariantTestName(row.param.name); })
