// The tests' encoder: the library's (jexo_encode, include/jexo.h) with what
// tests need around it: line ends other than CR LF, data lines alone,
// payloads of many GiB streamed into a pipe, and a CRC-32 of their own.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jexo.h"

namespace testenc {

// CRC-32 computed bit by bit, independent of the program's tables.
uint32_t BitwiseCrc32(std::string_view data);
// The same on the raw register (start 0xFFFFFFFF, complement at the end).
uint32_t BitwiseCrc32Update(uint32_t state, std::string_view data);
// The register after `n` zero bytes, without running through them: zero
// bytes act on the register as a linear map, applied 64 KiB at a time.
uint32_t Crc32UpdateZeros(uint32_t state, uint64_t n);

std::string Hex8(uint32_t v);

// jexo_encode of `bytes` (a part's own bytes for a part) into a string; a
// refusal of the library is a fault of the test (std::logic_error).
std::string Encode(std::string_view bytes, const jexo_encode_options& o);

// Data lines of about `line_length` characters each, each ended by `eol`.
std::string EncodeDataLines(std::string_view data, int line_length = 128, std::string_view eol = "\r\n");

// A whole single-part encoded file: trigger line, data lines, end line.
std::string EncodeFile(std::string_view name, std::string_view data, int line_length = 128,
                       std::string_view eol = "\r\n");

// One part of a multipart file: bytes [begin-1, end) of `whole`. The CRC of
// the whole file is computed unless the caller gives it (whole_crc >= 0).
std::string EncodePart(std::string_view name, std::string_view whole, int part, int64_t begin, int64_t end,
                       int line_length = 128, int64_t whole_crc = -1);

// Deterministic pseudo-random bytes.
std::string RandomBytes(size_t n, uint32_t seed);

// Every byte value from 0 to 255 in order, `repeat` times.
std::string EveryByteValue(size_t repeat);

// Random bytes drawn from those that encode to NUL, LF, CR, '=', '.', tab,
// blank and a plain 'a': escapes meet every column and every read boundary.
std::string HostileBytes(size_t n, uint32_t seed);

// A payload of any size that is made quickly: zeros, with seeded random
// blocks at the start, at the end, around each of `marks` and at random
// places between. Only the random blocks are held in memory.
struct Payload {
  int64_t size = 0;
  std::vector<std::pair<int64_t, std::string>> blocks;  // by offset, disjoint
};
Payload MakePayload(int64_t size, uint32_t seed, const std::vector<int64_t>& marks = {});
// The payload's bytes [offset, offset + n) into out.
void PayloadBytes(const Payload& p, int64_t offset, char* out, size_t n);

// Streams an encoding to a file descriptor (a pipe or FIFO) as it is made,
// so that no encoded input ever sits on disk or in memory. Returns false when
// a write failed (the reader went away).
// One single-part file of the whole payload.
bool StreamFile(int fd, std::string_view name, const Payload& p);
// The whole payload in parts of `part_size` bytes, in order; the last part's
// end line also carries the whole file's crc32=.
bool StreamParts(int fd, std::string_view name, const Payload& p, int64_t part_size);

}  // namespace testenc
