/*
 * Finds where an article body ends by testing each position for the dot line, and lists the
 * variants from which g_find_article_end takes its kernel.
 */
#include "decode/article_end.h"

#if defined(__x86_64__)
#include "decode/x86/article_end_x86.h"
#endif

size_t FindArticleEndScalar(const unsigned char* text, size_t len, bool line_start) {
  // Adding 3 to i, not subtracting it from len, keeps lengths below 3 from wrapping round.
  for (size_t i = 0; i + 3 <= len; ++i) {
    if (text[i] == '.' && text[i + 1] == '\r' && text[i + 2] == '\n' && (i == 0 ? line_start : text[i - 1] == '\n')) {
      return i;
    }
  }
  return len;
}

namespace {

constexpr KernelVariant<FindArticleEndFn> kFindArticleEndVariants[] = {
#if defined(__x86_64__)
    {"avx2", kFindArticleEndAvx2Needs, FindArticleEndAvx2},
#endif
    {"scalar", 0, FindArticleEndScalar},
};

}  // namespace

constinit DispatchedKernel<FindArticleEndFn> g_find_article_end{kFirstCall<&g_find_article_end, kFindArticleEndVariants>};

std::span<const KernelVariant<FindArticleEndFn>> FindArticleEndVariants() { return kFindArticleEndVariants; }
