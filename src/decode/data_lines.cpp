#include "decode/data_lines.h"

#include <cstring>

#include "decode/data_line.h"
#include "decode/format.h"

#if defined(__x86_64__)
#include "decode/x86/data_lines_x86.h"
#endif

namespace {

// The length of a plain read's text, or -1 when text[0..n) (a read of n
// characters ending in its line feed) is not plain.
long PlainTextLength(const unsigned char* text, size_t n) {
  size_t cut = n - 1;
  if (cut > 0 && text[cut - 1] == '\r') --cut;
  for (size_t k = 0; k < cut; ++k) {
    if (text[k] == '\0' || text[k] == '\r') return -1;
  }
  return StartEndsRun(text, cut) ? -1 : static_cast<long>(cut);
}

}  // namespace

size_t DecodeDataLinesScalar(const unsigned char* text, size_t len, unsigned char* out, size_t room,
                             size_t* decoded) {
  size_t at = 0;
  size_t o = 0;
  for (;;) {
    const size_t avail = len - at;
    const size_t window = avail < kDataLinesReadMax ? avail : kDataLinesReadMax;
    const void* lf = std::memchr(text + at, '\n', window);
    if (!lf) break;
    const size_t n = static_cast<size_t>(static_cast<const unsigned char*>(lf) - (text + at)) + 1;
    if (at + n > room) break;
    const long cut = PlainTextLength(text + at, n);
    if (cut < 0) break;
    bool dangling = false;
    const size_t got = DecodeDataLineScalar(text + at, static_cast<size_t>(cut), out + o, &dangling);
    if (dangling) break;
    o += got;
    at += n;
  }
  *decoded = o;
  return at;
}

namespace {

constexpr KernelVariant<DecodeDataLinesFn> kDecodeDataLinesVariants[] = {
#if defined(__x86_64__)
    {"avx2-lines", kCpuAvx2 | kCpuBmi1 | kCpuBmi2 | kCpuPopcnt, DecodeDataLinesAvx2Lines},
#endif
    {"scalar", 0, DecodeDataLinesScalar},
};

size_t DecodeDataLinesFirstCall(const unsigned char* text, size_t len, unsigned char* out, size_t room,
                                size_t* decoded) {
  g_decode_data_lines = BestVariant(DecodeDataLinesVariants());
  return g_decode_data_lines(text, len, out, room, decoded);
}

}  // namespace

DecodeDataLinesFn g_decode_data_lines = DecodeDataLinesFirstCall;

std::span<const KernelVariant<DecodeDataLinesFn>> DecodeDataLinesVariants() { return kDecodeDataLinesVariants; }
