// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320) over decoded bytes.
//
// The state starts at 0xFFFFFFFF, each byte b makes it
// (state >> 8) ^ T[(state ^ b) & 0xFF], and the value is its complement.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/cpu_features.h"

struct Crc32 {
  uint32_t state = 0xFFFFFFFFu;
};

inline void Crc32Reset(Crc32* c) { c->state = 0xFFFFFFFFu; }
inline uint32_t Crc32Value(const Crc32* c) { return ~c->state; }

// One update: the state after the n bytes at p.
using Crc32UpdateFn = uint32_t (*)(uint32_t state, const unsigned char* p, size_t n);

// Reference: one table look-up per byte.
uint32_t Crc32UpdateBytewise(uint32_t state, const unsigned char* p, size_t n);

// Portable and faster: eight bytes per step through eight tables.
uint32_t Crc32UpdateSlice8(uint32_t state, const unsigned char* p, size_t n);

// Every variant, best first; the bytewise reference last.
std::span<const KernelVariant<Crc32UpdateFn>> Crc32Variants();

// The variant in use: on the first call it becomes the best one this CPU runs.
extern DispatchedKernel<Crc32UpdateFn> g_crc32_update;

inline void Crc32Update(Crc32* c, const unsigned char* p, size_t n) { c->state = g_crc32_update(c->state, p, n); }

// The CRC-32 value of A followed by B, from the value of A, the value of B
// and B's length: no byte is read again. An assembled file's CRC is made of
// its parts' CRCs this way.
uint32_t Crc32Combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b);
