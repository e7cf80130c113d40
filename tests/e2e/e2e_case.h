// One end-to-end case: the files before a run, the arguments, the exact
// standard output (after the banner), the exit status, and the files that
// exist afterwards besides the inputs, with their exact contents.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"

struct E2ECase {
  const char* name;
  harness::Files inputs;
  std::vector<std::string> args;
  std::string out;  // expected after the banner
  harness::Files created;
  int status = 0;
};

inline void PrintTo(const E2ECase& c, std::ostream* os) { *os << c.name; }

// Runs one case in a fresh directory and checks every byte.
inline void RunCase(const E2ECase& c) {
  harness::ScratchDir dir;
  harness::Populate(dir.path, c.inputs);
  harness::RunResult r = harness::Run(dir.path, c.args);
  EXPECT_EQ(r.out, harness::Banner() + c.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(harness::Snapshot(dir.path), harness::Expected(c.inputs, c.created));
}
