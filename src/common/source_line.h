// Line reads from a sourcefile, for the scan and the decoder alike.
#pragma once

struct LineReader;
struct RunState;

// ReadLine on a sourcefile whose name is in `r->name`. A read error ends the
// sourcefile as its end would (-1); the first time, it is reported as
// "Cannot read sourcefile (NAME) [reason:ERRNO]" and counted in ErrorCount.
int ReadSourceLine(RunState& run, LineReader* r, char* out, int n);
