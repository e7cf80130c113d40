// The search for the line that ends an article body, every variant against
// the reference: planted terminators and near misses at every place around
// the vector widths, both ways a text may start.
#include "decode/article_end.h"

#include <gtest/gtest.h>

#include <string>

#include "support/jexo_encoder.h"
#include "support/kernel_variants.h"

namespace {

class ArticleEnd : public testing::TestWithParam<KernelVariant<FindArticleEndFn>> {};

size_t Find(FindArticleEndFn fn, const std::string& text, bool line_start) {
  // A copy of its own, so that a read past the end shows under the sanitizers.
  std::string copy = text;
  return fn(reinterpret_cast<const unsigned char*>(copy.data()), copy.size(), line_start);
}

TEST_P(ArticleEnd, FindsTheFirstTerminatorAndNothingElse) {
  const FindArticleEndFn fn = GetParam().fn;
  // Random text without line ends in it, so that only what is planted counts.
  std::string noise = testenc::RandomBytes(200, 3);
  for (char& c : noise) {
    if (c == '\n' || c == '\r' || c == '.') c = 'x';
  }
  const std::string pieces[] = {"\n.\r\n", ".\r\n", "\n.\r", "\n.\n", "\n..\r\n", "\r\n.\r\n", "\n.\r\n\n.\r\n"};
  for (size_t len = 0; len <= 100; ++len) {
    for (size_t at = 0; at <= len; ++at) {
      for (const std::string& piece : pieces) {
        const std::string text = noise.substr(0, at) + piece + noise.substr(0, len - at);
        for (bool start : {false, true}) {
          ASSERT_EQ(Find(fn, text, start), FindArticleEndScalar(reinterpret_cast<const unsigned char*>(text.data()),
                                                                 text.size(), start))
              << "piece " << testing::PrintToString(piece) << " at " << at << " of " << text.size() << " start " << start;
        }
      }
    }
  }
}

TEST(ArticleEndReference, Examples) {
  struct Case {
    std::string text;
    bool start;
    size_t found;
  } cases[] = {
      {".\r\n", true, 0}, {".\r\n", false, 3}, {"a\n.\r\n", false, 2}, {"a.\r\n", true, 4}, {"\n.\n", true, 3},
      {"\n..\r\n", false, 5}, {"x\n.\r", false, 4}, {"\n.\r\n\n.\r\n", false, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindArticleEndScalar(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size(), c.start), c.found)
        << testing::PrintToString(c.text);
  }
}

JEXODEC_INSTANTIATE_VARIANTS(ArticleEnd, FindArticleEndVariants());

}  // namespace
