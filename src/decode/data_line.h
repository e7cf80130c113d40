// Turns one data read back into bytes.
//
// Each character c yields (c - 42) mod 256; the escape character '=' is
// dropped and the character behind it yields (c - 106) mod 256. When a read
// begins with two dots, the second dot is dropped. A read of n characters
// yields at most n bytes.
#pragma once
#include <cstddef>
#include <span>

#include "common/cpu_features.h"
#include "common/format.h"

// Decodes text[0..len) into out, which has room for len bytes. Returns the
// number of bytes decoded. Sets *dangling_escape when the read ends in an
// escape character with nothing behind it: the decode must stop there.
// Every variant keeps this contract and reads and writes nothing outside
// those ranges; a variant may leave junk in out behind the bytes it returns.
using DecodeDataLineFn = size_t (*)(const unsigned char* text, size_t len, unsigned char* out,
                                    bool* dangling_escape);

// The reference: one character at a time.
size_t DecodeDataLineScalar(const unsigned char* text, size_t len, unsigned char* out, bool* dangling_escape);

// The reference's loop, from text[i] and out[o] on, for the variants' last
// characters. *pending_escape tells on entry that an escape waits for its
// character, text[i]; on return, that it waits with nothing behind it (the
// escape dangles). Returns the number of bytes decoded in all.
size_t DecodeDataLineRest(const unsigned char* text, size_t len, size_t i, unsigned char* out, size_t o,
                          bool* pending_escape);

// Portable: finds each escape with memchr and shifts the plain run before it.
size_t DecodeDataLineMemchr(const unsigned char* text, size_t len, unsigned char* out, bool* dangling_escape);

// The rule of a read that begins with two dots, for every variant: when the
// text does, its first dot is decoded at out[*o] (and *o moved on) and 2 is
// returned, the characters taken; otherwise 0.
inline size_t DecodeLeadingDots(const unsigned char* text, size_t len, unsigned char* out, size_t* o) {
  if (!HasPrefix(text, len, "..")) return 0;
  out[(*o)++] = static_cast<unsigned char>('.' - kOffset);
  return 2;
}

// Every variant, best first; the reference last.
std::span<const KernelVariant<DecodeDataLineFn>> DecodeDataLineVariants();

// The variant in use: on the first call it becomes the best one this CPU runs.
extern DispatchedKernel<DecodeDataLineFn> g_decode_data_line;

inline size_t DecodeDataLine(const unsigned char* text, size_t len, unsigned char* out, bool* dangling_escape) {
  return g_decode_data_line(text, len, out, dangling_escape);
}
