// Runs of the program with the fault-injection library preloaded: the Nth
// file-system call fails with a chosen errno, or kills the process, or every
// call is delayed (see support/fault_inject.cpp).
#pragma once
#include <string>
#include <vector>

#include "support/spawn.h"

namespace harness {

struct Fault {
  long at = 0;            // the counted call hit, 1-based; 0 for none
  std::string call;       // when set, only calls of this name are counted for `at`
  int err = 0;            // its errno
  bool kill = false;      // a SIGKILL in its place
  long delay_us = 0;      // every counted call sleeps up to this long first
  std::string count_to;   // a file that receives the names of the calls made
};

// The environment that preloads the library with `f`.
std::vector<std::string> FaultEnv(const Fault& f);

// One run with `f`; a run that takes longer than `timeout_s` is killed and
// reported as kHung.
RunResult RunWithFault(const std::string& cwd, const std::vector<std::string>& args, const Fault& f,
                       double timeout_s = 60);

// The names of the counted calls of one run, in order.
std::vector<std::string> CountCalls(const std::string& cwd, const std::vector<std::string>& args);

// The number in "N error(s) during decoding.", 0 when there is none.
int ErrorsCounted(const std::string& out);

}  // namespace harness
