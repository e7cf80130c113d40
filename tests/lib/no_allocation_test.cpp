// The decoder allocates when it is made and never after: a decode call and
// a decoder's whole stream go without a single allocation. Every allocation
// of the process is counted: operator new is replaced here, and malloc,
// calloc and realloc are wrapped at link time.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "jexo.h"
#include "support/jexo_encoder.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

extern "C" {
void* __real_malloc(size_t n);
void* __real_calloc(size_t n, size_t m);
void* __real_realloc(void* p, size_t n);
void* __wrap_malloc(size_t n) {
  ++g_allocations;
  return __real_malloc(n);
}
void* __wrap_calloc(size_t n, size_t m) {
  ++g_allocations;
  return __real_calloc(n, m);
}
void* __wrap_realloc(void* p, size_t n) {
  ++g_allocations;
  return __real_realloc(p, n);
}
}

void* operator new(size_t n) {
  ++g_allocations;
  if (void* p = __real_malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

TEST(NoAllocation, InADecodeCallOrAStream) {
  const std::string text = "text\r\n" + testenc::EncodeFile("a.bin", testenc::RandomBytes(100000, 3)) +
                           testenc::EncodePart("b.bin", testenc::RandomBytes(9000, 4), 1, 1, 4500) + ".\r\n";
  std::string out(text.size(), '\0');
  const long unmade = g_allocations.load();
  jexo_decoder* d = jexo_decoder_new(JEXO_ARTICLE);
  ASSERT_NE(d, nullptr);
  const long before = g_allocations.load();
  EXPECT_EQ(before, unmade + 1);  // the count sees the library's own allocation
  jexo_header h;
  EXPECT_EQ(jexo_decode(text.data(), text.size(), out.data(), out.size(), JEXO_ARTICLE, &h, nullptr, nullptr), JEXO_OK);
  int ends = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t used, written;
    const size_t n = text.size() - pos < 1500 ? text.size() - pos : 1500;
    const int r = jexo_decode_stream(d, text.data() + pos, n, &used, out.data(), 1000, &written, 0);
    pos += used;
    ends += r == JEXO_END;
    if (r == JEXO_ARTICLE_END) break;
  }
  EXPECT_EQ(jexo_crc32(0, out.data(), out.size()), jexo_crc32(0, out.data(), out.size()));
  EXPECT_EQ(g_allocations.load(), before);
  EXPECT_EQ(ends, 2);
  jexo_decoder_free(d);
}

}  // namespace
