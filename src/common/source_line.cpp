#include "common/source_line.h"

#include "common/message.h"
#include "common/read_line.h"
#include "common/run_state.h"

namespace {

void ReportReadError(RunState& run, LineReader* r) {
  if (r->error == 0 || r->error_reported) return;
  r->error_reported = true;
  Say("Cannot read sourcefile (%s) [reason:%d]", r->name ? r->name : "", r->error);
  run.ErrorCount++;
}

}  // namespace

int ReadSourceLine(RunState& run, LineReader* r, char* out, int n) {
  int len = ReadLine(r, out, n);
  if (len < 0) ReportReadError(run, r);
  return len;
}

long ReadSourceRaw(RunState& run, LineReader* r, size_t limit, const char** text) {
  long got = ReadRaw(r, limit, text);
  if (got < 0) ReportReadError(run, r);
  return got;
}
