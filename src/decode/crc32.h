// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320) over decoded bytes.
//
// The state starts at 0xFFFFFFFF, each byte b makes it
// (state >> 8) ^ T[(state ^ b) & 0xFF], and the value is its complement.
#pragma once
#include <cstddef>
#include <cstdint>

struct Crc32 {
  uint32_t state = 0xFFFFFFFFu;
};

inline void Crc32Reset(Crc32* c) { c->state = 0xFFFFFFFFu; }
inline uint32_t Crc32Value(const Crc32* c) { return ~c->state; }

// Reference: one table look-up per byte.
uint32_t Crc32UpdateBytewise(uint32_t state, const unsigned char* p, size_t n);

// The fast form used by the decoder; same results as the reference.
uint32_t Crc32UpdateSlice8(uint32_t state, const unsigned char* p, size_t n);

inline void Crc32Update(Crc32* c, const unsigned char* p, size_t n) {
  c->state = Crc32UpdateSlice8(c->state, p, n);
}
