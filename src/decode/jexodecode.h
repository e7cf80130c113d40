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


// Reads from `source` (positioned behind the trigger line) through the end
// line, or up to the line that ends the decode, and writes the decoded bytes
// to `des`. PartNumber 0 selects the single-part path; any other value the
// part path, which also leaves PartBegin and PartEnd in `run`. Prints and
// counts every failure it reports. Closes neither file.
int Jexodecode(RunState& run, File* des, LineReader* source, int32_t line_length, int64_t file_size,
               int32_t part_number);
