#include "app/run.h"

#include <cstdlib>
#include <cstring>

#include "app/usage.h"
#include "common/message.h"
#include "common/run_state.h"
#include "platform/dir_search.h"
#include "platform/file.h"
#include "platform/output_dir.h"
#include "platform/path.h"
#include "platform/terminal.h"
#include "scan/auto_decode.h"

namespace {

int UsageError(const char* message) {
  Say("%s", message);
  SayEmptyLine();
  PrintUsage(kCrLfLines);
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

// Syncing is on unless JEXODEC_SYNC=0 asks for bulk work on disposable
// output; any other value, or none, leaves it on.
bool SyncWanted() {
  const char* v = std::getenv("JEXODEC_SYNC");
  return !(v && std::strcmp(v, "0") == 0);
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
  // Outlives the run, and with it every file the run opens.
  FileSession files;
  RunState run;
  if (IsSoleArgument(argc, argv, "--version", "-V")) {
    PrintVersion();
    return 0;
  }
  if (IsSoleArgument(argc, argv, "--help", "-h")) {
    PrintBanner(kLfLines);
    PrintHelp();
    return 0;
  }
  PrintBanner(kCrLfLines);
  if (argc <= 1) return UsageError("Missing parameter (filename or filename*.* required) !");
  if (argc >= 4) return UsageError("Illegal additional parameters !");
  const char* arg = argv[1];
  if (std::strlen(arg) > kMaxPath) return UsageError("Parameter too long (at most 259 characters) !");
  if (argc == 3 && std::strstr(argv[2], "/a")) run.DebugMode = 1;

  const char* last_sep = nullptr;
  for (const char* p = arg; *p; ++p) {
    if (IsDirSeparator(*p)) last_sep = p;
  }
  run.Sync = SyncWanted();
  // On a terminal, a long decode shows how it goes; debug output tells more.
  run.Progress.on = StandardErrorIsTerminal() && !run.DebugMode;
  // Standard input and a pattern have no directory: their files land in the
  // current one; a named file's land beside it.
  if (last_sep && std::strcmp(arg, kStandardInputName) != 0) {
    run.OutputDir.assign(arg, static_cast<size_t>(last_sep - arg) + 1);
  }
  // Opened once: whatever happens to the directory's path mid-run, the work
  // stays in the directory the run started with.
  run.OutputDirHandle = OutputDirOpen(run.OutputDir.c_str());
  if (std::strcmp(arg, kStandardInputName) == 0) {
    AutoDecodeStandardInput(run);
  } else if (last_sep) {
    // One named file, no search.
    AutoDecode(run, arg);
  } else {
    DecodeMatches(run, arg);
  }
  AutoDecodeFinish(run);
  OutputDirClose(run.OutputDirHandle);
  PrintSummary(run);
  return 0;
}
