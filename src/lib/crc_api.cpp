// The CRC-32 of the public interface, on the dispatched kernels.
#include "decode/crc32.h"
#include "jexo.h"

// zlib's convention: the value passed in is a finished CRC (0 to start), so
// the running state is its complement.
uint32_t jexo_crc32(uint32_t crc, const void* data, size_t len) {
  if (len == 0) return crc;
  return ~g_crc32_update(~crc, static_cast<const unsigned char*>(data), len);
}

uint32_t jexo_crc32_combine(uint32_t crc_a, uint32_t crc_b, uint64_t len_b) {
  return Crc32Combine(crc_a, crc_b, len_b);
}
