// Runs the built jexodec as harness::Run does, with extra environment
// variables, several at once, and never waiting for ever on one that hangs.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/harness.h"

namespace harness {

// What a run gets besides its arguments.
struct RunPlan {
  std::string cwd;
  std::vector<std::string> args;
  std::vector<std::string> env;  // "NAME=value", added to this process's environment
  // When >= 0, the run gives up root for this user id, with the same group
  // id and no other groups; the program is opened before, so that the path
  // to it need not be open to that user.
  int user = -1;
};

// A started run: its output goes to files until Finish reads them.
struct Started {
  pid_t pid = -1;
  std::string out_path;
  std::string err_path;
};

// Starts a run; its standard output and error go to files in `scratch`, its
// standard input comes from the file `input` (/dev/null when empty).
Started Start(const RunPlan& plan, const std::string& scratch, const std::string& input = "");

// Waits for a started run for at most `timeout_s` seconds; a run that takes
// longer is killed and reported with status kHung.
RunResult Finish(const Started& s, double timeout_s);

constexpr int kHung = -2;

// Start and Finish in one.
RunResult RunWithin(const RunPlan& plan, double timeout_s);

}  // namespace harness
