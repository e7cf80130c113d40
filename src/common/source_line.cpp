/*
 * Reads lines and reports a failed read, keeping the mark of that report in the reader so later
 * failing reads stay silent.
 */
#include "common/source_line.h"

#include "common/message.h"
#include "common/read_line.h"
#include "common/run_state.h"

void ReportSourceReadError(RunState& run, LineReader* r) {
  // Error 0 means the input simply ended.
  if (r->error == 0 || r->error_reported) return;
  r->error_reported = true;
  SayError(run, "Cannot read sourcefile (%s) [reason:%d]", r->name ? r->name : "", r->error);
}

int ReadSourceLine(RunState& run, LineReader* r, char* out, int n) {
  int len = ReadLine(r, out, n);
  if (len < 0) ReportSourceReadError(run, r);
  return len;
}
