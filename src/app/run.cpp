#include "app/run.h"

#include <cstring>

#include "common/message.h"
#include "common/run_state.h"
#include "platform/dir_search.h"
#include "platform/path.h"
#include "scan/auto_decode.h"

namespace {

void PrintBanner() {
  SayEmptyLine();
  Say("jexodec v1.2 - restores files carried in Jexo-encoded text messages");
  Say("Decodes whole files and files posted in parts, over many messages and runs.");
  Say("History: v1.0 single files, v1.1 files in parts, v1.2 safe final names.");
  SayEmptyLine();
}

int UsageError(const char* message) {
  Say("%s", message);
  SayEmptyLine();
  Say("Usage: Jexodecoder v-1.2");
  SayEmptyLine();
  Say("jexodec filename             (for normal operation) ");
  Say("jexodec \"*.txt\"              (for operation on multiple files)");
  Say("jexodec filename  /a         (for all debug output) ");
  Say("jexodec filename  /a  | more (for all debug output with paging) ");
  return 1;
}

// A pattern in the current directory: every ordinary file it matches, in the
// order of the search, except names holding ".exe".
void DecodeMatches(RunState& run, const char* pattern) {
  SearchRecord rec;
  if (FindFirst(pattern, 0, &rec) != 0) {
    Say("No files found to match (%s)", pattern);
    return;
  }
  do {
    if (rec.attrib & (kAttrDirectory | kAttrVolumeLabel)) continue;
    if (std::strstr(rec.name.c_str(), ".exe")) continue;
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
  PrintBanner();
  if (argc <= 1) return UsageError("Missing parameter (filename or filename*.* required) !");
  if (argc >= 4) return UsageError("Illegal additional parameters !");
  const char* arg = argv[1];
  if (std::strlen(arg) > kMaxPath) return UsageError("Parameter too long (at most 259 characters) !");
  if (argc == 3 && std::strstr(argv[2], "/a")) run.DebugMode = 1;

  const char* last_sep = nullptr;
  for (const char* p = arg; *p; ++p) {
    if (IsDirSeparator(*p)) last_sep = p;
  }
  if (last_sep) {
    // One named file, no search; everything it yields lands beside it.
    run.OutputDir.assign(arg, static_cast<size_t>(last_sep - arg) + 1);
    AutoDecode(run, arg);
  } else {
    DecodeMatches(run, arg);
  }
  PrintSummary(run);
  return 0;
}
