// Line reads from a sourcefile, for the scan and the decoder alike.
#pragma once
#include <cstddef>

#include "common/read_line.h"

struct LineReader;
struct RunState;

// ReadLine on a sourcefile whose name is in `r->name`. A read error ends the
// sourcefile as its end would (-1); the first time, it is reported as
// "Cannot read sourcefile (NAME) [reason:ERRNO]" and counted in ErrorCount.
int ReadSourceLine(RunState& run, LineReader* r, char* out, int n);

// Reports a read error of a sourcefile once, as ReadSourceLine does.
void ReportSourceReadError(RunState& run, LineReader* r);

// ReadCutInline on a sourcefile, with the same report of a read error.
inline long ReadSourceCut(RunState& run, LineReader* r, size_t limit, const char** text, size_t* cut) {
  long got = ReadCutInline(r, limit, text, cut);
  if (got < 0) ReportSourceReadError(run, r);
  return got;
}
