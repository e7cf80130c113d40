// One case of the GNU reading of the command line: the files before a run,
// the arguments and standard input, the exact standard output and standard
// error, the exit status, and the files that exist afterwards besides the
// inputs.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"
#include "support/jexo_encoder.h"

// Inputs the command-line tables share: two small files, a file whose end
// line names another CRC, and a file cut off by the end of its message.
inline const std::string kHello = "Hello, world!\n";
inline const std::string kWorld = "world\n";
inline const std::string kA = testenc::EncodeFile("hello.txt", kHello);
inline const std::string kB = testenc::EncodeFile("world.bin", kWorld);
inline const std::string kBadCrc =
    "=jbegin line=9 size=14 name=bad\r\n" + testenc::EncodeDataLines(kHello) + "=jend crc32=1234\r\n";
inline const std::string kCut = "=jbegin line=128 size=5 name=t\r\n" + testenc::EncodeDataLines("abc");

struct CliCase {
  const char* name;
  harness::Files inputs;
  std::vector<std::string> args;
  std::string out;  // after the banner, unless `quiet`
  std::string err;
  harness::Files created;
  int status = 0;
  bool quiet = false;       // no banner expected
  std::string input = "";   // standard input
};

inline void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

inline void RunCliCase(const CliCase& c) {
  harness::ScratchDir dir;
  harness::Populate(dir.path, c.inputs);
  harness::RunResult r = harness::RunWithInput(dir.path, c.args, c.input);
  EXPECT_EQ(r.out, (c.quiet ? "" : harness::Banner()) + c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(harness::Snapshot(dir.path), harness::Expected(c.inputs, c.created));
}

class CommandLine : public testing::TestWithParam<CliCase> {};

inline std::string CliCaseName(const testing::TestParamInfo<CliCase>& p) { return p.param.name; }
