#include <new>

#include "app/run.h"
#include "common/message.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
  IgnoreStopSignals();
  TrimReservationOnStopSignals();
  // The run reports its own failures and never throws on purpose; what
  // reaches here is memory that could not be had for a name, a list or a
  // table. It ends the run with a line on standard error (made without
  // memory) and status 1, not with an abort: the folder is left as a kill
  // at this point leaves it.
  try {
    return RunJexodec(argc, argv);
  } catch (const std::bad_alloc&) {
    WarnLine("jexodec: out of memory");
  } catch (...) {
    WarnLine("jexodec: internal error");
  }
  return 1;
}
