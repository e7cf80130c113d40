#include "app/run.h"

#include <cstring>

#include "app/usage.h"
#include "common/message.h"
#include "common/run_state.h"
#include "parts/part_info.h"
#include "platform/dir_search.h"
#include "platform/path.h"
#include "scan/auto_decode.h"

namespace {

int UsageError(const char* message) {
  Say("%s", message);
  SayEmptyLine();
  PrintUsage();
  return 1;
}

// --help and --version count only as the sole argument; beside a second
// argument they are patterns like any other text.
bool IsSoleArgument(int argc, char** argv, const char* long_form, const char* short_form) {
  return argc == 2 && (std::strcmp(argv[1], long_form) == 0 || std::strcmp(argv[1], short_form) == 0);
}

// A pattern in the current directory: every ordinary file it matches, in the
// order of the search, except names holding ".exe". An entry that cannot be
// read is reported and counted, and the search goes on.
void DecodeMatches(RunState& run, const char* pattern) {
  SearchRecord rec;
  if (FindFirst(pattern, 0, &rec) != 0) {
    Say("No files found to match (%s)", pattern);
    return;
  }
  do {
    if (rec.attrib & (kAttrDirectory | kAttrVolumeLabel)) continue;
    if (std::strstr(rec.name.c_str(), ".exe")) continue;
    if (rec.error) {
      SayError(run, "Cannot read directory entry (%s) [reason:%d]", rec.name.c_str(), rec.error);
      continue;
    }
    if (run.DebugMode) Say("Decode file: (%s)", rec.name.c_str());
    AutoDecode(run, rec.name.c_str());
  } while (FindNext(&rec) == 0);
}

void PrintSummary(const RunState& run) {
  if (run.ErrorCount == 0 && run.ErrorFileCount == 0 && run.CorruptPartCount == 0) return;
  SayEmptyLine();
  if (run.ErrorCount) Say("%d error(s) during decoding.", run.ErrorCount);
  if (run.ErrorFileCount) Say("%d file(s) with errors stored to disk", run.ErrorFileCount);
  if (run.CorruptPartCount) Say("%d corrupt part(s) detected.", run.CorruptPartCount);
}

}  // namespace

int RunJexodec(int argc, char** argv) {
  RunState run;
  if (IsSoleArgument(argc, argv, "--version", "-V")) {
    PrintVersion();
    return 0;
  }
  PrintBanner();
  if (IsSoleArgument(argc, argv, "--help", "-h")) {
    PrintHelp();
    return 0;
  }
  if (argc <= 1) return UsageError("Missing parameter (filename or filename*.* required) !");
  if (argc >= 4) return UsageError("Illegal additional parameters !");
  const char* arg = argv[1];
  if (std::strlen(arg) > kMaxPath) return UsageError("Parameter too long (at most 259 characters) !");
  if (argc == 3 && std::strstr(argv[2], "/a")) run.DebugMode = 1;

  const char* last_sep = nullptr;
  for (const char* p = arg; *p; ++p) {
    if (IsDirSeparator(*p)) last_sep = p;
  }
  if (std::strcmp(arg, kStandardInputName) == 0) {
    // Standard input has no directory: its files land in the current one.
    AutoDecodeStandardInput(run);
  } else if (last_sep) {
    // One named file, no search; everything it yields lands beside it.
    run.OutputDir.assign(arg, static_cast<size_t>(last_sep - arg) + 1);
    AutoDecode(run, arg);
  } else {
    DecodeMatches(run, arg);
  }
  RemoveSparePartFiles(run);
  PrintSummary(run);
  return 0;
}
