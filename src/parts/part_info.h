// The part-info file NAME.DEC: the byte ranges a multipart file still lacks,
// one "first,last" line each, CR LF ended, ascending and disjoint, positions
// 1-based and inclusive. An empty part-info file marks a finished file.
#pragma once
#include <cstdint>

struct RunState;

// Results of AddPart besides the line count n >= 1 and 0 (list now empty).
enum : int {
  kAddPartNoInfoFile = -1,       // the part-info file cannot be opened
  kAddPartNoTempFile = -2,       // NAME.DES cannot be created
  kAddPartCorruptPosition = -3,  // a parsed line has first position 0
  kAddPartCorruptNoComma = -4,   // a parsed line has no comma
  kAddPartReadFailed = -5,       // the list cannot be read to its end
  kAddPartWriteFailed = -6,      // the new list cannot be written to NAME.DES
  kAddPartReplaceFailed = -7,    // NAME.DES cannot take the place of NAME.DEC
  kAddPartFinished = -9,         // the part-info file is empty: finished before
};

// Takes the received range first..last off the list in `info`. Returns the
// number of ranges left (the new list replaced the old one with a single
// rename), 0 when none is left (the part-info file is deleted), -9 for a
// finished file, or another negative code after reporting and counting the
// failure; NAME.DEC then still holds the old list.
int AddPart(RunState& run, const char* info, int64_t first, int64_t last);

// Writes `info` afresh with the single range 1..file_size. Returns 0, or the
// errno of the failure, after which no part-info file is left behind (an
// empty one would mark the file finished).
int CreatePartInfo(const char* info, int64_t file_size);

// The length of the part-info file, or -1 when it cannot be opened.
int64_t PartInfoLength(const char* info);
