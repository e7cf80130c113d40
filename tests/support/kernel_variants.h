// GoogleTest glue for suites that run once per row of a kernel's table.
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "common/cpu_features.h"

// Prints a row as its name in test output.
template <typename Fn>
void PrintTo(const KernelVariant<Fn>& v, std::ostream* os) {
  *os << v.name;
}

// The rows this CPU runs, as test parameters named after the variant.
#define JEXODEC_INSTANTIATE_VARIANTS(suite, table)                                            \
  INSTANTIATE_TEST_SUITE_P(Supported, suite, testing::ValuesIn(SupportedVariants(table)),      \
                           [](const auto& row) { return std::string(row.param.name); })
