// --list: the files in parts that wait in output directories.
#pragma once

struct Options;

// Lists, for each directory of the operands (the current one when there
// are none), every file in parts waiting there: its name, size, the bytes
// present, the missing ranges and the time of its last part; as JSON lines
// with --json. Reads only, and takes no lock, so that it can run beside a
// decode. Returns the exit status: 0, or 1 when a directory or a list could
// not be read.
int ListWaitingFiles(const Options& opts);
