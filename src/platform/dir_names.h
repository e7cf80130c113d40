// The names in an output directory, and the time a file there last changed,
// for listing what waits in it (--list). Nothing here writes or locks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Every name in the directory of `dir` (a handle from OutputDirOpen),
// without "." and "..", sorted by byte value. Returns 0 or errno.
int DirNames(int dir, std::vector<std::string>* names);

// The time the file `path` of `dir` (by its last component, as the kept
// files are reached) last changed, in seconds since 1970-01-01 UTC. A
// symbolic link is not followed. Returns 0 or errno.
int FileChangedTime(int dir, const char* path, int64_t* seconds);

// `seconds` since 1970-01-01 as "YYYY-MM-DDTHH:MM:SSZ", in UTC.
std::string UtcTimeText(int64_t seconds);
