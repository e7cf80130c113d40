// A file in parts that waits in an output directory: what its part-info
// file NAME.DEC and its assembly file NAME.TMP say of it. Read only, without
// the directory's lock: a run beside it may be writing either file.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct WaitingFile {
  std::string name;        // NAME, as the part-info file is named
  int64_t size = -1;       // the assembly file's length; -1 when it is not there
  int64_t present = -1;    // bytes no range of the list lacks; -1 with the size unknown
  std::vector<std::pair<int64_t, int64_t>> missing;  // 1-based, inclusive
  bool finished = false;   // an empty list: every part arrived
  bool corrupt = false;    // a line of the list holds no range
  int64_t last_part = -1;  // when NAME.TMP last changed, seconds since 1970 UTC
};

// Reads the file in parts whose part-info file is `info` (NAME.DEC, a path
// in the directory of `dir`). Returns 0, ENOENT when no list is there, or the
// errno of another failure to read it (a list that is a link is refused).
int ReadWaitingFile(int dir, const std::string& info, WaitingFile* file);

// Every file in parts that waits in the directory of `dir`: one for each
// part-info file NAME.DEC there, by name. A list that cannot be read goes
// into *unreadable with its errno. Returns 0, or the errno of a directory
// that cannot be read.
int FindWaitingFiles(int dir, std::vector<WaitingFile>* files, std::vector<std::pair<std::string, int>>* unreadable);

// "701-1000, 1200-1300": the ranges as a reader wants them.
std::string RangesText(const std::vector<std::pair<int64_t, int64_t>>& ranges);
