#include "app/run.h"

#include <cstdlib>
#include <cstring>

#include "app/options.h"
#include "app/usage.h"
#include "common/message.h"
#include "common/run_state.h"
#include "platform/dir_search.h"
#include "platform/file.h"
#include "platform/output_dir.h"
#include "platform/terminal.h"
#include "scan/auto_decode.h"

namespace {

int UsageError(const char* message) {
  Say("%s", message);
  SayEmptyLine();
  PrintUsage(kCrLfLines);
  return 1;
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
  // Outlives the run, and with it every file the run opens.
  FileSession files;
  const Options opts = ParseOptions(argc, argv, std::getenv("JEXODEC_SYNC"));
  if (opts.action == Options::kVersion) {
    PrintVersion();
    return 0;
  }
  if (opts.action == Options::kHelp) {
    PrintBanner(kLfLines);
    PrintHelp();
    return 0;
  }
  PrintBanner(kCrLfLines);
  if (opts.action == Options::kUsageError) return UsageError(opts.usage_message);

  RunState run;
  run.DebugMode = opts.debug ? 1 : 0;
  run.Sync = opts.sync;
  // On a terminal, a long decode shows how it goes; debug output tells more.
  run.Progress.on = StandardErrorIsTerminal() && !run.DebugMode;
  run.OutputDir = opts.output_dir;
  // Opened once: whatever happens to the directory's path mid-run, the work
  // stays in the directory the run started with.
  run.OutputDirHandle = OutputDirOpen(run.OutputDir.c_str());
  switch (opts.source) {
    case Options::kStandardInput:
      AutoDecodeStandardInput(run);
      break;
    case Options::kNamedFile:
      AutoDecode(run, opts.input);  // one named file, no search
      break;
    case Options::kPattern:
      DecodeMatches(run, opts.input);
      break;
  }
  AutoDecodeFinish(run);
  OutputDirClose(run.OutputDirHandle);
  PrintSummary(run);
  return 0;
}
