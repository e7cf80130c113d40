// The line that ends an article body, 32 characters a step: same contract
// and results as FindArticleEndScalar.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/x86/cpu_features.h"

#define ARTICLE_END_AVX2_TARGET "avx2,bmi"
inline constexpr uint32_t kFindArticleEndAvx2Needs = X86TargetFeatures(ARTICLE_END_AVX2_TARGET);
size_t FindArticleEndAvx2(const unsigned char* text, size_t len, bool line_start);
