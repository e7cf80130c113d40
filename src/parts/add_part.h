// AddPart: one received part taken off the list of its part-info file.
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

// Takes the received range first..last off the list of `info`: the list the
// run holds for it (PendingLists), or else the one on disk. Returns the
// number of ranges left, the new list now held by the run until
// WritePartLists puts it on disk; 0 when none is left; -9 for a finished
// file; or another negative code after reporting and counting the failure,
// the list unchanged. An emptied list is never put in place: after 0,
// NAME.DEC (or the list held, once written) still lists the last range, and
// the caller removes it once the assembled file has been moved, so that no
// moment shows a complete assembly without its list.
int AddPart(RunState& run, const char* info, int64_t first, int64_t last);
