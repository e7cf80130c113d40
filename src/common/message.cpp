#include "common/message.h"

#include <cstdarg>
#include <cstdio>

#include "common/run_state.h"

namespace {

void SayList(const char* fmt, va_list ap, bool line_end) {
  std::vprintf(fmt, ap);
  if (line_end) std::fputs("\r\n", stdout);
}

// A reported failure: printed, then counted, with or without its line end.
void SayErrorList(RunState& run, const char* fmt, va_list ap, bool line_end) {
  SayList(fmt, ap, line_end);
  run.ErrorCount++;
}

}  // namespace

void Say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  SayList(fmt, ap, true);
  va_end(ap);
}

void SayError(RunState& run, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  SayErrorList(run, fmt, ap, true);
  va_end(ap);
}

void SayErrorNoEnd(RunState& run, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  SayErrorList(run, fmt, ap, false);
  va_end(ap);
}

void SayEmptyLine() { std::fputs("\r\n", stdout); }

void Warn(const char* fmt, ...) {
  std::fflush(stdout);
  std::fputs("jexodec: ", stderr);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputs("\n", stderr);
}
