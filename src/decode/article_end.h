// The line that ends an article body: a single dot with CR LF, standing at
// the start of a line. Article mode stops the runs of plain reads before it,
// since a run would take it as a data line.
#pragma once
#include <cstddef>
#include <span>

#include "common/cpu_features.h"

// The position of the dot of the first ".\r\n" in text[0..len) that stands
// behind a line feed, or at text[0] when `line_start` says that text[0]
// starts a line; len when there is none. Every variant keeps this contract
// and reads nothing outside text[0..len).
using FindArticleEndFn = size_t (*)(const unsigned char* text, size_t len, bool line_start);

// The reference: one character at a time.
size_t FindArticleEndScalar(const unsigned char* text, size_t len, bool line_start);

// Every variant, best first; the reference last.
std::span<const KernelVariant<FindArticleEndFn>> FindArticleEndVariants();

extern DispatchedKernel<FindArticleEndFn> g_find_article_end;

inline size_t FindArticleEnd(const unsigned char* text, size_t len, bool line_start) {
  return g_find_article_end(text, len, line_start);
}
