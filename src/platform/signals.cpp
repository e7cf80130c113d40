/*
 * Process-wide: a write that would raise either signal returns an error instead.
 */
#include "platform/signals.h"

#include <csignal>

void IgnoreStopSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}
