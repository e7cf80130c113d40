// Differential fuzz target: every plain-reads variant this CPU runs
// against the reference. The first two bytes of the input (little-endian)
// give the output room, the rest is the stretch of input; a room beyond the
// stretch is the stretch's length plus the rest. The stretch is copied to a
// buffer of exactly its size, and each variant decodes into room of exactly
// that size, so that AddressSanitizer catches a byte read or written beyond.
// Where a variant disagrees, the input is printed as hex and the run aborts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "decode/plain_reads.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 3 * 4096) return 0;
  const size_t len = size - 2;
  size_t room = data[0] | static_cast<size_t>(data[1]) << 8;
  if (room > len) room = len + (room & 15);
  std::unique_ptr<unsigned char[]> text(new unsigned char[len]);
  if (len) std::memcpy(text.get(), data + 2, len);
  std::unique_ptr<unsigned char[]> want(new unsigned char[room]), got(new unsigned char[room]);
  size_t want_n = 0;
  const size_t want_at = DecodePlainReadsScalar(text.get(), len, want.get(), room, &want_n);
  for (const auto& v : SupportedVariants(DecodePlainReadsVariants())) {
    size_t n = ~size_t{0};
    const size_t at = v.fn(text.get(), len, got.get(), room, &n);
    if (at != want_at || n != want_n || std::memcmp(got.get(), want.get(), n) != 0) {
      size_t diff = 0;
      while (diff < n && diff < want_n && got[diff] == want[diff]) ++diff;
      fuzz::DisagreeAndAbort(std::string("plain-reads variant ") + v.name + " disagrees with the reference: " +
                                 std::to_string(at) + " characters, " + std::to_string(n) + " bytes against " +
                                 std::to_string(want_at) + ", " + std::to_string(want_n) +
                                 ", first difference at byte " + std::to_string(diff) + " (room " +
                                 std::to_string(room) + ")",
                             data, size);
    }
  }
  return 0;
}
