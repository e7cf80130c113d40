// Differential fuzz target: every data-line variant this CPU runs against
// the reference, on the input taken as one read. The input is copied to a
// buffer of exactly its size, and each variant decodes into room of exactly
// that size, so that AddressSanitizer catches a byte read or written beyond.
// Where a variant disagrees, the input is printed as hex and the run aborts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "decode/data_line.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A full decoder read holds at most 4096 characters; longer inputs add
  // nothing but time.
  if (size > 8192) return 0;
  std::unique_ptr<unsigned char[]> text(new unsigned char[size]);
  if (size) std::memcpy(text.get(), data, size);
  std::unique_ptr<unsigned char[]> want(new unsigned char[size]), got(new unsigned char[size]);
  bool want_dangling = false;
  const size_t want_n = DecodeDataLineScalar(text.get(), size, want.get(), &want_dangling);
  for (const auto& v : SupportedVariants(DecodeDataLineVariants())) {
    bool dangling = !want_dangling;
    const size_t n = v.fn(text.get(), size, got.get(), &dangling);
    if (n != want_n || dangling != want_dangling || std::memcmp(got.get(), want.get(), n) != 0) {
      size_t at = 0;
      while (at < n && at < want_n && got[at] == want[at]) ++at;
      fuzz::DisagreeAndAbort(std::string("data-line variant ") + v.name + " disagrees with the reference: " +
                                 std::to_string(n) + " bytes" + (dangling ? " dangling" : "") + " against " +
                                 std::to_string(want_n) + (want_dangling ? " dangling" : "") +
                                 ", first difference at byte " + std::to_string(at),
                             data, size);
    }
  }
  return 0;
}
