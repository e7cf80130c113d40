// Turns one data read back into bytes.
//
// Each character c yields (c - 42) mod 256; the escape character '=' is
// dropped and the character behind it yields (c - 106) mod 256. When a read
// begins with two dots, the second dot is dropped. A read of n characters
// yields at most n bytes.
#pragma once
#include <cstddef>

// Decodes text[0..len) into out, which has room for len bytes. Returns the
// number of bytes decoded. Sets *dangling_escape when the read ends in an
// escape character with nothing behind it: the decode must stop there.
size_t DecodeDataLine(const unsigned char* text, size_t len, unsigned char* out, bool* dangling_escape);

// The reference: one character at a time.
size_t DecodeDataLineScalar(const unsigned char* text, size_t len, unsigned char* out, bool* dangling_escape);
