// Bytes into data lines: the characters of the encoding and where lines end.
//
// A byte b becomes the character c = (b + 42) mod 256. It is escaped, as '='
// and (c + 64) mod 256, when c is one that the decoder or a transport would
// lose or change:
//   - NUL, LF, CR and '=' anywhere;
//   - a dot at the start of a line (a transport doubles or drops it) and at
//     the start of each of the decoder's reads (two dots there lose one);
//   - a tab or blank at the start or the end of a line (a transport trims
//     them), and at the place where a line may end early (below).
// A line ends once it holds `line` characters or more. The decoder takes a
// long line in reads of 4096 characters, and an escape as the last character
// of a read stops it; where an escape would stand there, the line ends a
// character early and the escape begins the next line. No escaped character
// is a blank, a tab or a dot, and none is 'j', so no read begins with a line
// prefix either.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/cpu_features.h"

// The decoder's read of a long line: 4096 characters.
constexpr uint32_t kEncodeRead = 4096;

// The most characters one byte can add: a line end before it (the early one),
// its escape pair, and the line end behind it.
constexpr size_t kEncodeMaxPerByte = 6;

// Where the data lines stand: carried from one piece of input to the next.
struct DataLines {
  uint32_t line = 128;  // characters of a full line, 1 or more
  uint32_t col = 0;     // characters in the line being written
  uint64_t left = 0;    // bytes of the file still to come, this piece included
};

// Encodes bytes of in[0..n) into out[0..room) as long as room is left for a
// byte's most characters (kEncodeMaxPerByte); each byte is written whole,
// with the line end that it closes. Returns the bytes taken; *written gets
// the characters written. The last byte of the file (s->left reaching 0)
// ends its line. Every variant keeps this contract and gives the same text.
using EncodeDataFn = size_t (*)(DataLines* s, const unsigned char* in, size_t n, unsigned char* out, size_t room,
                                size_t* written);

// The reference: one byte at a time, every rule checked at every byte.
size_t EncodeDataBytewise(DataLines* s, const unsigned char* in, size_t n, unsigned char* out, size_t room,
                          size_t* written);

// Portable and faster: in the middle of a line, eight bytes at a time in a
// 64-bit word, escapes and all where no line can end among them, else up to
// the first that needs its escape.
size_t EncodeDataWords(DataLines* s, const unsigned char* in, size_t n, unsigned char* out, size_t room,
                       size_t* written);

// The column before which, from column s->col on, characters of the same
// line and read are plain unless they are NUL, LF, CR or '=': the line's
// last column, or the one in front of the read's last character. Column 0
// and a read's first column are not among them.
inline uint32_t EncodePlainEnd(const DataLines& s) {
  const uint32_t read_start = s.col - s.col % kEncodeRead;
  const uint32_t line_last = s.line - 1, read_end = read_start + kEncodeRead - 2;
  return line_last < read_end ? line_last : read_end;
}

// Every variant, best first; the reference last.
std::span<const KernelVariant<EncodeDataFn>> EncodeDataVariants();

// The variant in use: on the first call it becomes the best one this CPU runs.
extern DispatchedKernel<EncodeDataFn> g_encode_data;

inline size_t EncodeData(DataLines* s, const unsigned char* in, size_t n, unsigned char* out, size_t room,
                         size_t* written) {
  return g_encode_data(s, in, n, out, room, written);
}
