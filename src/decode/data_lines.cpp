/*
 * Decodes consecutive plain lines in one call and stops at the start of the first line it does not
 * take, leaving that one to the caller.
 */
#include "decode/data_lines.h"

#include "common/line_scan.h"
#include "decode/data_line.h"
#include "decode/format.h"

#if defined(__x86_64__)
#include "decode/x86/data_lines_x86.h"
#endif

size_t DecodeDataLinesScalar(const unsigned char* text, size_t len, unsigned char* out, size_t room,
                             size_t* decoded) {
  size_t at = 0;
  size_t o = 0;
  for (;;) {
    const size_t avail = len - at;
    const size_t window = avail < kDataLinesReadMax ? avail : kDataLinesReadMax;
    const char* read = reinterpret_cast<const char*>(text + at);
    bool plain;
    const size_t lf = ScanLine(read, window, &plain);
    // No line feed within the window: the line is incomplete or too long here.
    if (lf == window) break;
    const size_t n = lf + 1;
    // Room is held against characters taken, not bytes made: o never exceeds at, so the line fits.
    if (at + n > room || !plain) break;
    const size_t cut = PlainCut(read, lf);
    if (StartEndsRun(text + at, cut)) break;
    bool dangling = false;
    const size_t got = DecodeDataLineScalar(text + at, cut, out + o, &dangling);
    // Neither o nor at has moved, so the line stays unread and its bytes uncounted.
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
    {"avx2-lines", kDataLinesAvx2Needs, DecodeDataLinesAvx2Lines},
#endif
    {"scalar", 0, DecodeDataLinesScalar},
};

}  // namespace

DecodeDataLinesFn g_decode_data_lines = kFirstCall<&g_decode_data_lines, kDecodeDataLinesVariants>;

std::span<const KernelVariant<DecodeDataLinesFn>> DecodeDataLinesVariants() { return kDecodeDataLinesVariants; }
