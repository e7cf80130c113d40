// The encoded input format as the program reads it: the line prefixes, the
// keywords of the trigger, part and end lines, and the sizes of reads and
// blocks. A prefix is compared with the start of a read, blank included; a
// keyword is found anywhere in a line, and its value starts right behind it.
#pragma once
#include <cstddef>
#include <cstring>

// Line prefixes.
constexpr char kTriggerPrefix[] = "=jbegin ";
constexpr char kPartPrefix[] = "=jpart ";
constexpr char kEndPrefix[] = "=jend ";

// Keywords of the trigger line; the other three are looked for only in the
// text before "name=", whose value is the rest of the line.
constexpr char kNameKey[] = "name=";
constexpr char kSizeKey[] = "size=";  // also on the end line
constexpr char kLineKey[] = "line=";
constexpr char kPartKey[] = "part=";
// Keywords of the part line.
constexpr char kBeginKey[] = "begin=";
constexpr char kEndKey[] = "end=";
// Keywords of the end line.
constexpr char kCrcKey[] = "crc32=";
constexpr char kPartCrcKey[] = "pcrc32=";

// Data characters: each yields (c - kOffset) mod 256; the escape character
// is dropped, and the character behind it yields (c - kEscapeOffset -
// kOffset) mod 256.
constexpr unsigned char kEscape = '=';
constexpr unsigned char kOffset = 42;
constexpr unsigned char kEscapeOffset = 64;

// The length of a prefix or keyword.
template <size_t N>
constexpr size_t KeyLength(const char (&)[N]) {
  return N - 1;
}

// True when the `len` characters at `text` begin with `prefix`.
template <size_t N>
inline bool HasPrefix(const void* text, size_t len, const char (&prefix)[N]) {
  return len >= N - 1 && std::memcmp(text, prefix, N - 1) == 0;
}

// True when the NUL-terminated `line` begins with `prefix`; reads no further
// than its NUL or the prefix's length.
template <size_t N>
inline bool HasPrefix(const char* line, const char (&prefix)[N]) {
  return HasPrefix(line, strnlen(line, N - 1), prefix);
}

// Buffer of one scanner read: at most 8191 characters.
constexpr int kScanLineBuffer = 8192;
// Buffer of one decoder read: at most 4096 characters.
constexpr int kDecoderLineBuffer = 4097;
// Bytes gathered before a block leaves OutBuffer.
constexpr int kOutBufferSize = 4096;
