// A small Jexo encoder for the tests, written from the input format alone:
// every byte b becomes (b + 42) mod 256, escaped as '=' and (c + 64) mod 256
// when it would be a NUL, LF, CR or '=' (or a dot at the start of a line).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace testenc {

// CRC-32 computed bit by bit, independent of the program's tables.
uint32_t BitwiseCrc32(std::string_view data);

std::string Hex8(uint32_t v);

// Data lines of about `line_length` characters each, each ended by `eol`.
std::string EncodeDataLines(std::string_view data, int line_length = 128, std::string_view eol = "\r\n");

// A whole single-part encoded file: trigger line, data lines, end line.
std::string EncodeFile(std::string_view name, std::string_view data, int line_length = 128,
                       std::string_view eol = "\r\n");

// One part of a multipart file: bytes [begin-1, end) of `whole`.
std::string EncodePart(std::string_view name, std::string_view whole, int part, int64_t begin, int64_t end,
                       int line_length = 128);

// Deterministic pseudo-random bytes.
std::string RandomBytes(size_t n, uint32_t seed);

}  // namespace testenc
