#include "common/line_scan.h"

#include <cstring>

#if defined(__x86_64__)
#include "common/x86/line_scan_x86.h"
#endif

size_t ScanLineScalar(const char* text, size_t len, bool* plain) {
  size_t lf = 0;
  while (lf < len && text[lf] != '\n') ++lf;
  bool p = true;
  for (size_t k = 0; k < lf; ++k) {
    // In "ab\r\n" lf is 3, so the carriage return at 2 passes.
    if (text[k] == '\0' || (text[k] == '\r' && k + 1 < lf)) p = false;
  }
  *plain = p;
  return lf;
}

size_t ScanLineMemchr(const char* text, size_t len, bool* plain) {
  const void* hit = std::memchr(text, '\n', len);
  const size_t lf = hit ? static_cast<size_t>(static_cast<const char*>(hit) - text) : len;
  *plain = !std::memchr(text, '\0', lf) && (lf == 0 || !std::memchr(text, '\r', lf - 1));
  return lf;
}

namespace {

constexpr KernelVariant<ScanLineFn> kScanLineVariants[] = {
#if defined(__x86_64__)
    {"avx2", kScanLineAvx2Needs, ScanLineAvx2},
#endif
    {"memchr", 0, ScanLineMemchr},
    {"scalar", 0, ScanLineScalar},
};

}  // namespace

constinit DispatchedKernel<ScanLineFn> g_scan_line{kFirstCall<&g_scan_line, kScanLineVariants>};

std::span<const KernelVariant<ScanLineFn>> ScanLineVariants() { return kScanLineVariants; }

size_t CutLength(const char* text, size_t len) {
  // A NUL ends the text; the line end can only stand behind it, so the cuts
  // below see nothing of what follows it.
  if (const void* nul = std::memchr(text, '\0', len)) len = static_cast<size_t>(static_cast<const char*>(nul) - text);
  // Only the byte that ended the read can be a line feed.
  if (len > 0 && text[len - 1] == '\n') --len;
  if (const void* cr = memrchr(text, '\r', len)) len = static_cast<size_t>(static_cast<const char*>(cr) - text);
  return len;
}
