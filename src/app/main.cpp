/*
 * Returns RunJexodec's result as exit status, after calling IgnoreStopSignals.
 */
#include "app/run.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
  IgnoreStopSignals();
  return RunJexodec(argc, argv);
}
