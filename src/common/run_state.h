// The run-wide record: every member zero or empty at the start of a run.
#pragma once
#include <cstdint>
#include <set>
#include <string>

// Every path the program forms holds at most this many characters.
constexpr size_t kMaxPath = 259;

struct RunState {
  // Counters of the summary.
  int32_t ErrorCount = 0;
  int32_t ErrorFileCount = 0;
  int32_t CorruptPartCount = 0;
  // Run settings, fixed before the first input file.
  int DebugMode = 0;
  std::string OutputDir;
  // Names derived from the last trigger line.
  std::string TargetBase;
  std::string TargetExt;
  std::string TargetName;
  // Fields of the last trigger line. Sizes and positions are 64-bit, so that
  // files of 2 GiB and more keep their true values.
  int64_t FileSize = 0;
  int32_t LineLength = 0;
  int32_t PartNumber = 0;
  // Byte range of the last part line, 1-based and inclusive.
  int64_t PartBegin = 0;
  int64_t PartEnd = 0;
  // The NAME.DES files that a part left holding the list before it, kept to
  // be rewritten by the next part of their file and removed at the end of
  // the run.
  std::set<std::string> SparePartFiles;
};
