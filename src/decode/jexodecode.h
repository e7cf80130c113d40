// Jexodecode: decodes one encoded file, or one part of a multipart file,
// from the lines behind its trigger line.
#pragma once
#include <cstdint>

#include "common/format.h"

struct File;
struct LineReader;
struct RunState;

// Result codes. There are no others.
enum : int {
  kDecodeOk = 0,                // end line handled (a reported size/CRC mismatch included)
  kDecodeUnexpectedEnd = 1,     // no end line before the end of the file, or a trigger line among the data
  kDecodeBadLine = 2,           // escape character ending a read; part line missing or incomplete
  kDecodeWriteFailed = 3,       // single part: a block write to the DesFile failed
  kDecodePartSizeMismatch = 6,  // part: decoded count differs from the declared length
  kDecodePartTooLong = 11,      // part: more bytes than the declared length
  kDecodePartWriteFailed = 12,  // part: positioning or writing the assembly file failed
};


// What a decode found, for its caller.
struct DecodeResult {
  // The part line's range as far as it was read: end= is read before begin=.
  bool part_end_read = false;
  bool part_begin_read = false;
  int64_t part_begin = 0;
  int64_t part_end = 0;
  // The bytes of the part written whole into the assembly file from
  // part_begin on (-1: none), and their CRC-32. With a negative part number
  // they may be fewer than its range.
  int64_t part_written = -1;
  uint32_t part_crc = 0;
  // The whole file's CRC-32 that a part's end line carried (crc32=, apart
  // from pcrc32=), and whether it carried one.
  bool file_crc_given = false;
  uint32_t file_crc = 0;
};

// Reads from `source` (positioned behind the trigger line) through the end
// line, or up to the line that ends the decode, and writes the decoded bytes
// to `des`, through the library's push decoder. PartNumber 0 selects the
// single-part path; any other value the part path. Prints and counts every
// failure it reports; *result tells what the part line and the end line
// gave. Closes neither file.
int Jexodecode(RunState& run, File* des, LineReader* source, int32_t line_length, int64_t file_size,
               int32_t part_number, DecodeResult* result);
