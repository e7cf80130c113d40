#include "decode/data_line.h"

#include <cstring>

#include "common/format.h"

#if defined(__x86_64__)
#include "decode/x86/data_line_x86.h"
#endif

size_t DecodeDataLineRest(const unsigned char* text, size_t len, size_t i, unsigned char* out, size_t o,
                          bool* pending_escape) {
  if (*pending_escape) {
    if (i == len) return o;  // still pending: the escape dangles
    out[o++] = static_cast<unsigned char>(text[i++] - kEscapeOffset - kOffset);
  }
  *pending_escape = false;
  while (i < len) {
    unsigned char c = text[i++];
    if (c == kEscape) {
      if (i == len) {
        *pending_escape = true;
        break;
      }
      c = static_cast<unsigned char>(text[i++] - kEscapeOffset);
    }
    out[o++] = static_cast<unsigned char>(c - kOffset);
  }
  return o;
}

size_t DecodeDataLineScalar(const unsigned char* text, size_t len, unsigned char* out, bool* dangling_escape) {
  size_t o = 0;
  size_t i = DecodeLeadingDots(text, len, out, &o);
  *dangling_escape = false;
  return DecodeDataLineRest(text, len, i, out, o, dangling_escape);
}

size_t DecodeDataLineMemchr(const unsigned char* text, size_t len, unsigned char* out, bool* dangling_escape) {
  size_t o = 0;
  size_t i = DecodeLeadingDots(text, len, out, &o);
  *dangling_escape = false;
  while (i < len) {
    // Escapes are rare in most data: find the next one, then shift the plain
    // run before it in a loop the compiler vectorizes.
    const void* hit = std::memchr(text + i, kEscape, len - i);
    size_t run_end = hit ? static_cast<size_t>(static_cast<const unsigned char*>(hit) - text) : len;
    const size_t run = run_end - i;
    for (size_t k = i; k < run_end; ++k) out[o + k - i] = static_cast<unsigned char>(text[k] - kOffset);
    o += run;
    i = run_end;
    if (i == len) break;
    if (i + 1 == len) {
      *dangling_escape = true;
      break;
    }
    out[o++] = static_cast<unsigned char>(text[i + 1] - kEscapeOffset - kOffset);
    i += 2;
    if (run < 4) {
      // Where escapes come thick, a call of memchr costs more than it
      // finds: the next stretch goes one character at a time.
      const size_t stop = len - i < 64 ? len : i + 64;
      bool pending = false;
      o = DecodeDataLineRest(text, stop, i, out, o, &pending);
      i = stop;
      if (pending) {  // the stretch ended in an escape: its character follows
        if (i == len) {
          *dangling_escape = true;
          break;
        }
        out[o++] = static_cast<unsigned char>(text[i++] - kEscapeOffset - kOffset);
      }
    }
  }
  return o;
}

namespace {

constexpr KernelVariant<DecodeDataLineFn> kDecodeDataLineVariants[] = {
#if defined(__x86_64__)
    {"avx2", kDataLineAvx2Needs, DecodeDataLineAvx2},
#endif
    {"memchr", 0, DecodeDataLineMemchr},
    {"scalar", 0, DecodeDataLineScalar},
};

}  // namespace

constinit DispatchedKernel<DecodeDataLineFn> g_decode_data_line{kFirstCall<&g_decode_data_line, kDecodeDataLineVariants>};

std::span<const KernelVariant<DecodeDataLineFn>> DecodeDataLineVariants() { return kDecodeDataLineVariants; }
