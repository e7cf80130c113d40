#include "app/run.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/list.h"
#include "app/options.h"
#include "app/usage.h"
#include "common/message.h"
#include "common/run_state.h"
#include "platform/dir_search.h"
#include "platform/file.h"
#include "platform/output_dir.h"
#include "platform/terminal.h"
#include "scan/auto_decode.h"
#include "scan/waiting_parts.h"

namespace {

// The exit statuses of --strict; without it every run that passed the
// argument check ends with 0.
enum : int {
  kExitGood = 0,        // every encoded file found was decoded and checked good
  kExitFailed = 1,      // an error was counted, nothing was found, or a decode failed
  kExitUsage = 2,       // a usage error (1 without --strict, as always)
  kExitIncomplete = 3,  // no error, but files in parts are left incomplete
};

int UsageError(const char* message) {
  Say("%s", message);
  SayEmptyLine();
  PrintUsage(kCrLfLines);
  return 1;
}

// A usage error of the GNU reading: on standard error alone, as other tools
// report theirs.
int GnuUsageError(const Options& opts) {
  if (opts.usage_detail.empty()) {
    Warn("%s", opts.usage_message);
  } else {
    Warn("%s: %s", opts.usage_message, opts.usage_detail.c_str());
  }
  WarnLine("Try 'jexodec --help' for more information.");
  return opts.strict ? kExitUsage : 1;
}

// A pattern in the current directory: every ordinary file it matches, in the
// order of the search, except names holding ".exe". An entry that cannot be
// read is reported and counted, and the search goes on. Returns false when
// nothing matched.
bool DecodeMatches(RunState& run, const char* pattern) {
  SearchRecord rec;
  if (FindFirst(pattern, 0, &rec) != 0) {
    SayFailure(run, "No files found to match (%s)", pattern);
    return false;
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
  return true;
}

void PrintSummary(const RunState& run) {
  if (run.ErrorCount == 0 && run.ErrorFileCount == 0 && run.CorruptPartCount == 0) return;
  SayEmptyLine();
  if (run.ErrorCount) Say("%d error(s) during decoding.", run.ErrorCount);
  if (run.ErrorFileCount) Say("%d file(s) with errors stored to disk", run.ErrorFileCount);
  if (run.CorruptPartCount) Say("%d corrupt part(s) detected.", run.CorruptPartCount);
}

// The files in parts that the run went into in the current output directory
// and left incomplete, each as the line --strict ends the run with.
void NoteIncomplete(RunState& run, std::vector<std::string>* lines) {
  for (const auto& [info, target] : run.TouchedParts) {
    WaitingFile w;
    if (ReadWaitingFile(run.OutputDirHandle, info, &w) != 0 || w.finished) continue;
    std::string line = target.first + " incomplete: ";
    if (w.present >= 0) line += std::to_string(w.present) + " of ";
    line += std::to_string(target.second) + " bytes";
    if (w.corrupt) line += ", its part list corrupt";
    if (!w.missing.empty()) line += ", missing " + RangesText(w.missing);
    lines->push_back(line);
  }
  run.TouchedParts.clear();
}

// What the run keeps across its operands.
struct Operands {
  bool nothing_found = false;
  std::vector<std::string> incomplete;
};

// Ends the work in the current output directory: the lists written, the
// lock released, the handle closed.
void LeaveOutputDir(RunState& run, Operands* ops) {
  AutoDecodeFinish(run);
  if (run.Strict) NoteIncomplete(run, &ops->incomplete);
  OutputDirClose(run.OutputDirHandle);
  run.OutputDirHandle = -1;
}

// Makes `dir` the run's output directory, opened once: whatever happens to
// the directory's path mid-run, the work stays in the directory the run
// started with. A directory of another operand ends the one before.
void EnterOutputDir(RunState& run, Operands* ops, const std::string& dir, bool first) {
  if (!first && dir == run.OutputDir) return;
  if (!first) LeaveOutputDir(run, ops);
  run.OutputDir = dir;
  run.OutputDirHandle = OutputDirOpen(run.OutputDir.c_str());
}

void DecodeOperand(RunState& run, Operands* ops, const Options::Operand& op) {
  const int32_t found = run.EncodedFound, errors = run.ErrorCount;
  bool matched = true;
  switch (op.source) {
    case Options::kStandardInput:
      AutoDecodeStandardInput(run);
      break;
    case Options::kNamedFile:
      AutoDecode(run, op.input);  // one named file, no search
      break;
    case Options::kPattern:
      matched = DecodeMatches(run, op.input);
      break;
  }
  if (run.EncodedFound != found) return;
  ops->nothing_found = true;
  // A missing file or pattern has said so already.
  if (run.Strict && matched && run.ErrorCount == errors) Warn("No encoded file found in (%s)", op.input);
}

int ExitStatus(const RunState& run, const Operands& ops) {
  if (!run.Strict) return 0;
  if (run.ErrorCount || run.ErrorFileCount || run.CorruptPartCount || ops.nothing_found) return kExitFailed;
  return ops.incomplete.empty() ? kExitGood : kExitIncomplete;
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
  if (opts.action == Options::kUsageError && opts.gnu) return GnuUsageError(opts);
  if (opts.action == Options::kList) return ListWaitingFiles(opts);

  // -o DIR must be there before anything is said or done.
  int forced_dir = -1;
  if (!opts.forced_output_dir.empty()) {
    forced_dir = OutputDirOpen(opts.forced_output_dir.c_str());
    if (forced_dir < 0) {
      Warn("Cannot open the output directory (%s) [reason:%d]", opts.output_dir_arg, LastError());
      return 1;
    }
  }
  if (opts.to_stdout) MessagesToStandardError();
  if (!opts.quiet) PrintBanner(kCrLfLines);
  if (opts.action == Options::kUsageError) return UsageError(opts.usage_message);

  RunState run;
  run.DebugMode = opts.debug ? 1 : 0;
  run.Sync = opts.sync;
  run.Quiet = opts.quiet;
  run.Strict = opts.strict;
  run.KeepCase = opts.keep_case;
  run.ToStdout = opts.to_stdout;
#ifdef JEXODEC_TEST_HOOKS
  // Test builds: the parts that are held in a file, not in memory, from a
  // length the tests can reach with small parts.
  if (const char* v = std::getenv("JEXODEC_TEST_PART_MEMORY_MAX")) run.PartMemoryMax = std::atoll(v);
  // How long files may wait in the batch, long enough for a slow test run
  // (a sanitizer build, a traced one) to fill batches as a fast one does.
  if (const char* v = std::getenv("JEXODEC_TEST_BATCH_WAIT_MS")) {
    run.BatchWaitMax = std::chrono::milliseconds(std::atoll(v));
  }
#endif
  // On a terminal, a long decode shows how it goes; debug output tells more.
  run.Progress.on = StandardErrorIsTerminal() && !run.DebugMode && !run.Quiet;
  Operands ops;
  if (forced_dir >= 0) {
    run.OutputDir = opts.forced_output_dir;
    run.OutputDirHandle = forced_dir;
  }
  bool first = true;
  for (const Options::Operand& op : opts.operands) {
    if (forced_dir < 0) EnterOutputDir(run, &ops, op.output_dir, first);
    first = false;
    DecodeOperand(run, &ops, op);
  }
  LeaveOutputDir(run, &ops);
  PrintSummary(run);
  for (const std::string& line : ops.incomplete) Warn("%s", line.c_str());
  return ExitStatus(run, ops);
}
