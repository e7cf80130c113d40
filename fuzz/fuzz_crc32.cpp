// Differential fuzz target: every CRC-32 variant this CPU runs against the
// bytewise reference. The first four input bytes are the starting state and
// the next two a split point; the rest is the data, copied to a buffer of
// exactly its size (AddressSanitizer catches a read beyond it). Each variant
// must give the reference's state over the whole and over the two pieces
// either side of the split. Where one disagrees, the input is printed as hex
// and the run aborts.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "decode/crc32.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  uint32_t seed;
  std::memcpy(&seed, data, 4);
  const size_t n = size - 6;
  const size_t split = n ? (static_cast<size_t>(data[4]) | static_cast<size_t>(data[5]) << 8) % (n + 1) : 0;
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[n]);
  if (n) std::memcpy(bytes.get(), data + 6, n);
  const uint32_t want = Crc32UpdateBytewise(seed, bytes.get(), n);
  for (const auto& v : SupportedVariants(Crc32Variants())) {
    const uint32_t whole = v.fn(seed, bytes.get(), n);
    const uint32_t pieces = v.fn(v.fn(seed, bytes.get(), split), bytes.get() + split, n - split);
    if (whole != want || pieces != want) {
      char what[160];
      std::snprintf(what, sizeof what, "CRC-32 variant %s: %08x whole, %08x split at %zu, reference %08x", v.name,
                    whole, pieces, split, want);
      fuzz::DisagreeAndAbort(what, data, size);
    }
  }
  return 0;
}
