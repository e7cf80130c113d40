/*
 * Walks a stretch of text read by read, decoding each plain read behind the bytes of the one
 * before, and stops at the first that does not qualify, leaving it to the caller. One loop serves
 * both the portable reference and the vector kernels' last reads, its template flag choosing the
 * helpers. Two tables feed the dispatched pointers, one for decoding alone and one for decoding
 * with a CRC.
 */
#include "decode/plain_reads.h"

#include "common/line_scan.h"
#include "decode/crc32.h"
#include "decode/data_line.h"
#include "common/format.h"

#if defined(__x86_64__)
#include "decode/x86/plain_reads_x86.h"
#endif

namespace {

// One read at a time: the reference with the portable line scan and data
// line decoder, or the same loop on the kernels in use for the last reads
// of the vector variants.
template <bool kPortable>
size_t PlainReadsOneByOne(const unsigned char* text, size_t len, unsigned char* out, size_t room, size_t* decoded) {
  size_t at = 0;
  size_t o = 0;
  for (;;) {
    const size_t avail = len - at;
    const size_t window = avail < kPlainReadMax ? avail : kPlainReadMax;
    const char* read = reinterpret_cast<const char*>(text + at);
    bool plain;
    const size_t lf = kPortable ? ScanLineMemchr(read, window, &plain) : ScanLine(read, window, &plain);
    // No line feed in the window: the read is unfinished or too long, so none of it is consumed.
    if (lf == window) break;
    const size_t n = lf + 1;
    // Room is counted in characters consumed, not bytes written: with room 100 and at 90, a read
    // of 12 stops the run. As o never passes at, the output always fits.
    if (at + n > room || !plain) break;
    const size_t cut = PlainCut(read, lf);
    if (StartEndsRun(text + at, cut)) break;
    bool dangling = false;
    const size_t got = kPortable ? DecodeDataLineScalar(text + at, cut, out + o, &dangling)
                                 : DecodeDataLine(text + at, cut, out + o, &dangling);
    // The read's bytes are already in out, but neither o nor at has moved, so they count as junk
    // and the read stays unconsumed.
    if (dangling) break;
    o += got;
    at += n;
  }
  *decoded = o;
  return at;
}

}  // namespace

size_t DecodePlainReadsScalar(const unsigned char* text, size_t len, unsigned char* out, size_t room,
                             size_t* decoded) {
  return PlainReadsOneByOne<true>(text, len, out, room, decoded);
}

size_t DecodePlainReadsTail(const unsigned char* text, size_t len, unsigned char* out, size_t room,
                            size_t* decoded) {
  return PlainReadsOneByOne<false>(text, len, out, room, decoded);
}

namespace {

// The last entry needs no CPU feature, so there is a match on every machine.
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

size_t DecodePlainReadsThenCrc(const unsigned char* text, size_t len, unsigned char* out, size_t room,
                               size_t* decoded, uint32_t* state) {
  // The decode must come first: it sets *decoded, which keeps junk behind the bytes out of the
  // CRC.
  const size_t used = DecodePlainReads(text, len, out, room, decoded);
  *state = g_crc32_update(*state, out, *decoded);
  return used;
}

namespace {

// A CPU that gets then_crc here may still decode with a vector kernel, as that entry goes through
// the other dispatched pointer.
constexpr KernelVariant<DecodePlainReadsCrcFn> kDecodePlainReadsCrcVariants[] = {
#if defined(__x86_64__)
    {"avx512vbmi2_vpclmulqdq", kPlainReadsCrcAvx512Needs, DecodePlainReadsCrcAvx512},
#endif
    {"then_crc", 0, DecodePlainReadsThenCrc},
};

}  // namespace

constinit DispatchedKernel<DecodePlainReadsCrcFn> g_decode_plain_reads_crc{
    kFirstCall<&g_decode_plain_reads_crc, kDecodePlainReadsCrcVariants>};

std::span<const KernelVariant<DecodePlainReadsCrcFn>> DecodePlainReadsCrcVariants() {
  return kDecodePlainReadsCrcVariants;
}
