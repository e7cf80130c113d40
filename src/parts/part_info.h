// The part-info file NAME.DEC: the byte ranges a multipart file still lacks,
// one "first,last" line each, CR LF ended, ascending and disjoint, positions
// 1-based and inclusive. An empty part-info file marks a finished file.
#pragma once
#include <cstdint>
#include <string>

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
// rename), 0 when none is left, -9 for a finished file, or another negative
// code after reporting and counting the failure; NAME.DEC then still holds
// the old list. An emptied list is never put in place: after 0, NAME.DEC
// still lists the last range, and the caller removes it once the assembled
// file has been moved, so that no moment shows a complete assembly without
// its list.
int AddPart(RunState& run, const char* info, int64_t first, int64_t last);

// The temporary part file of `info`: NAME.DEC -> NAME.DES.
std::string TempPartInfoName(const char* info);

// Writes `info` afresh with the single range 1..file_size: written whole
// under NAME.DES, then renamed to NAME.DEC. Returns 0, or the errno of the
// failure, after which NAME.DEC is as it was.
int CreatePartInfo(const char* info, int64_t file_size);

// Measures the part-info file. Returns 0 with its length in *length, ENOENT
// when there is none, or the errno of another failure to open or measure it.
int MeasurePartInfo(const char* info, int64_t* length);
