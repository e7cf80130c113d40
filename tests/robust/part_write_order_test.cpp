// A part whose write fails among the parts of other sourcefiles, one part
// each, as a file posted in many messages comes: its failure is reported in
// its own place, before anything of the next sourcefile, no success line
// and no count of it follows, and its range stays missing in the list while
// the parts around it are recorded. Guards against a write of a part that is
// reported, or counted, before it is done: deferred to another thread or to
// a later point of the run, its failure would show after "Part#" lines it
// must precede, or its range would be recorded as received.
#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "support/fault.h"
#include "support/harness.h"
#include "support/jexo_encoder.h"
#include "support/spawn.h"

namespace {

using harness::Files;
using harness::Lines;

constexpr int kParts = 4;
constexpr int64_t kPartSize = 70000;
const std::string kData = testenc::RandomBytes(kParts * kPartSize, 61);

std::string Part(int k) {
  return testenc::EncodePart("w.bin", kData, k, (k - 1) * kPartSize + 1, k * kPartSize);
}

std::string Name(int k) { return "p" + std::to_string(k) + ".txt"; }

Files Messages() {
  Files f;
  for (int k = 1; k <= kParts; ++k) f[Name(k)] = Part(k);
  return f;
}

// The index (1-based) of the `nth` positioned write among the run's calls:
// the parts' writes, the fill going through plain writes.
long NthPartWrite(const std::vector<std::string>& calls, int nth) {
  int seen = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    if ((calls[i] == "pwrite64" || calls[i] == "pwrite") && ++seen == nth) return static_cast<long>(i + 1);
  }
  return 0;
}

TEST(PartWriteOrder, FailedWriteIsReportedInItsPlaceAndItsRangeStaysMissing) {
  for (const char* sync : {"1", "0"}) {
    for (int failing : {1, 2, kParts}) {
      SCOPED_TRACE(std::string("JEXODEC_SYNC=") + sync + ", part " + std::to_string(failing));
      const std::vector<std::string> env = {std::string("JEXODEC_SYNC=") + sync};
      harness::ScratchDir clean;
      harness::Populate(clean.path, Messages());
      harness::Fault count;
      harness::ScratchDir scratch;
      count.count_to = scratch.path + "/calls";
      std::vector<std::string> fault_env = harness::FaultEnv(count);
      fault_env.insert(fault_env.end(), env.begin(), env.end());
      harness::RunWithin({clean.path, {"*.txt"}, fault_env}, 60);
      std::vector<std::string> calls;
      std::istringstream listed(harness::ReadFile(count.count_to));
      for (std::string name; std::getline(listed, name);) calls.push_back(name);
      harness::Fault f;
      f.at = NthPartWrite(calls, failing);
      ASSERT_GT(f.at, 0) << "no positioned write for part " << failing;
      f.err = EIO;

      harness::ScratchDir dir;
      harness::Populate(dir.path, Messages());
      fault_env = harness::FaultEnv(f);
      fault_env.insert(fault_env.end(), env.begin(), env.end());
      const harness::RunResult r = harness::RunWithin({dir.path, {"*.txt"}, fault_env}, 60);

      std::vector<std::string> lines;
      for (int k = 1; k <= kParts; ++k) {
        if (k == failing) {
          lines.push_back("Cannot write a part (fwrite failed) [reason:5]");
          lines.push_back("Jexodecode failed (reason: 12)");
        } else {
          lines.push_back("Part#  " + std::to_string(k) + ": " + Name(k) + " --> W.TMP");
        }
      }
      EXPECT_EQ(r.out, harness::Banner() + Lines(lines) + Lines({"", "1 error(s) during decoding."}));
      EXPECT_EQ(r.status, 0);

      // Every part but the failed one in the assembly, that one's bytes
      // still the fill, and its range alone missing in the list.
      const int64_t from = (failing - 1) * kPartSize;
      std::string assembly = kData;
      assembly.replace(static_cast<size_t>(from), kPartSize, std::string(kPartSize, '\xFF'));
      Files left = harness::Snapshot(dir.path);
      EXPECT_EQ(left["W.DEC"], std::to_string(from + 1) + "," + std::to_string(from + kPartSize) + "\r\n");
      EXPECT_TRUE(left["W.TMP"] == assembly) << "W.TMP does not hold the parts written around the fill";
      std::vector<std::string> kept;
      for (const auto& [name, content] : left) kept.push_back(name);
      EXPECT_EQ(kept, (std::vector<std::string>{"W.DEC", "W.TMP", "p1.txt", "p2.txt", "p3.txt", "p4.txt"}));
    }
  }
}

}  // namespace
