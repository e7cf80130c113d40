#include "decode/plain_reads.h"

#include "common/line_scan.h"
#include "decode/data_line.h"
#include "common/format.h"

#if defined(__x86_64__)
#include "decode/x86/plain_reads_x86.h"
#endif

size_t DecodePlainReadsScalar(const unsigned char* text, size_t len, unsigned char* out, size_t room,
                             size_t* decoded) {
  size_t at = 0;
  size_t o = 0;
  for (;;) {
    const size_t avail = len - at;
    const size_t window = avail < kPlainReadMax ? avail : kPlainReadMax;
    const char* read = reinterpret_cast<const char*>(text + at);
    bool plain;
    const size_t lf = ScanLineMemchr(read, window, &plain);
    if (lf == window) break;
    const size_t n = lf + 1;
    if (at + n > room || !plain) break;
    const size_t cut = PlainCut(read, lf);
    if (StartEndsRun(text + at, cut)) break;
    bool dangling = false;
    const size_t got = DecodeDataLineScalar(text + at, cut, out + o, &dangling);
    if (dangling) break;
    o += got;
    at += n;
  }
  *decoded = o;
  return at;
}

namespace {

constexpr KernelVariant<DecodePlainReadsFn> kDecodePlainReadsVariants[] = {
#if defined(__x86_64__)
    {"avx512vbmi2", kPlainReadsAvx512Needs, DecodePlainReadsAvx512},
    {"avx2", kPlainReadsAvx2Needs, DecodePlainReadsAvx2},
#endif
    {"scalar", 0, DecodePlainReadsScalar},
};

}  // namespace

constinit DispatchedKernel<DecodePlainReadsFn> g_decode_plain_reads{kFirstCall<&g_decode_plain_reads, kDecodePlainReadsVariants>};

std::span<const KernelVariant<DecodePlainReadsFn>> DecodePlainReadsVariants() { return kDecodePlainReadsVariants; }
