// Several runs at once in one output directory, every file-system call
// delayed by a random time to widen the windows between them: no run waits
// for ever, every file reported decoded is the file, and the runs leave what
// they would one after the other.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/fault.h"
#include "support/harness.h"
#include "support/jexo_encoder.h"

namespace {

using harness::Files;

constexpr long kDelayUs = 300;

// Runs `sources` at once, one run each, in `dir`; returns their outputs.
std::vector<harness::RunResult> RunAtOnce(const std::string& dir, const std::vector<std::string>& sources) {
  harness::ScratchDir scratch;
  harness::Fault delay;
  delay.delay_us = kDelayUs;
  std::vector<harness::Started> started;
  for (const auto& source : sources)
    started.push_back(harness::Start({dir, {source}, harness::FaultEnv(delay)}, scratch.path));
  std::vector<harness::RunResult> results;
  for (const auto& s : started) results.push_back(harness::Finish(s, 60));
  return results;
}

// The same runs one after the other.
Files RunSerially(const Files& before, const std::vector<std::string>& sources) {
  harness::ScratchDir dir;
  harness::Populate(dir.path, before);
  for (const auto& source : sources) harness::Run(dir.path, {source});
  return harness::Snapshot(dir.path);
}

// How often each line occurs in all outputs together, banners and summaries
// left out.
std::map<std::string, int> LineCounts(const std::vector<harness::RunResult>& results) {
  std::map<std::string, int> counts;
  for (const auto& r : results) {
    std::string out = r.out.substr(std::min(r.out.size(), harness::Banner().size()));
    for (size_t at = 0; at < out.size();) {
      size_t end = out.find("\r\n", at);
      if (end == std::string::npos) end = out.size();
      std::string line = out.substr(at, end - at);
      if (!line.empty() && line.find("error(s) during decoding") == std::string::npos) counts[line]++;
      at = end + 2;
    }
  }
  return counts;
}

struct Trial {
  int runs;
  int trials;
};
const Trial kTrials[] = {{2, 24}, {4, 12}};
void PrintTo(const Trial& t, std::ostream* os) { *os << t.runs << " runs, " << t.trials << " trials"; }

class AtOnce : public testing::TestWithParam<Trial> {};

// The same single-part messages, decoded by every run.
TEST_P(AtOnce, SinglePartMessages) {
  const Trial t = GetParam();
  const std::vector<std::string> names = {"A.BIN", "B.BIN", "C.BIN"};
  std::vector<std::string> data;
  std::string msg;
  for (size_t i = 0; i < names.size(); ++i) {
    data.push_back(testenc::RandomBytes(60000 + 1000 * i, static_cast<uint32_t>(81 + i)));
    msg += "text\r\n" + testenc::EncodeFile(names[i], data[i]);
  }
  const Files before = {{"s.txt", msg}};
  const std::vector<std::string> sources(static_cast<size_t>(t.runs), "s.txt");
  const Files serial = RunSerially(before, sources);
  for (int trial = 0; trial < t.trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    harness::ScratchDir dir;
    harness::Populate(dir.path, before);
    std::vector<harness::RunResult> results = RunAtOnce(dir.path, sources);
    for (const auto& r : results) ASSERT_EQ(r.status, 0) << r.out;
    std::map<std::string, int> lines = LineCounts(results);
    std::map<std::string, int> want;
    for (const auto& name : names) {
      want["Decoded:  s.txt --> " + name] = 1;
      want["File exists already: (" + name + ")"] = t.runs - 1;
    }
    EXPECT_EQ(lines, want);
    Files left = harness::Snapshot(dir.path);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(left[names[i]] == data[i]) << names[i];
    EXPECT_TRUE(left == serial);
    if (HasFailure()) return;
  }
}

// One multipart set, its parts spread over the runs: whichever run comes
// last completes the file, once.
TEST_P(AtOnce, MultipartSetSpreadOverTheRuns) {
  const Trial t = GetParam();
  const std::string m = testenc::RandomBytes(120000, 91);
  const int parts = 4;
  Files before;
  std::vector<std::string> sources;
  for (int k = 0; k < t.runs; ++k) sources.push_back("r" + std::to_string(k) + ".txt");
  for (int p = 0; p < parts; ++p) {
    int64_t begin = 1 + static_cast<int64_t>(m.size()) * p / parts;
    int64_t end = static_cast<int64_t>(m.size()) * (p + 1) / parts;
    before[sources[static_cast<size_t>(p % t.runs)]] += testenc::EncodePart("m.bin", m, p + 1, begin, end);
  }
  const Files serial = RunSerially(before, sources);
  ASSERT_TRUE(serial.at("M.BIN") == m);
  for (int trial = 0; trial < t.trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    harness::ScratchDir dir;
    harness::Populate(dir.path, before);
    std::vector<harness::RunResult> results = RunAtOnce(dir.path, sources);
    int parts_reported = 0;
    for (const auto& r : results) ASSERT_EQ(r.status, 0) << r.out;
    for (const auto& [line, n] : LineCounts(results)) {
      if (line.rfind("Part#", 0) == 0) {
        parts_reported += n;
      } else {
        EXPECT_TRUE(line == "Complete multipart --> M.BIN" || line == "Decoded multipart --> M.BIN") << line;
        EXPECT_EQ(n, 1) << line;
      }
    }
    EXPECT_EQ(parts_reported, parts - 1);
    EXPECT_TRUE(harness::Snapshot(dir.path) == serial);
    if (HasFailure()) return;
  }
}

// The whole multipart set in every run. Which run meets which state depends
// on the order, so the runs are held to what every order gives: the file
// completed and equal to its original, and whatever assembly is left behind
// consistent with its list.
TEST_P(AtOnce, SameMultipartSetInEveryRun) {
  const Trial t = GetParam();
  const std::string m = testenc::RandomBytes(90000, 92);
  std::string msg;
  for (int p = 0; p < 3; ++p) msg += testenc::EncodePart("m.bin", m, p + 1, 1 + 30000 * p, 30000 * (p + 1));
  const std::vector<std::string> sources(static_cast<size_t>(t.runs), "all.txt");
  for (int trial = 0; trial < t.trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    harness::ScratchDir dir;
    harness::Populate(dir.path, {{"all.txt", msg}});
    std::vector<harness::RunResult> results = RunAtOnce(dir.path, sources);
    for (const auto& r : results) ASSERT_EQ(r.status, 0) << r.out;
    std::map<std::string, int> lines = LineCounts(results);
    EXPECT_GE(lines["Decoded multipart --> M.BIN"], 1);
    for (const auto& [line, n] : lines) {
      EXPECT_TRUE(line.rfind("Part#", 0) == 0 || line == "Complete multipart --> M.BIN" ||
                  line == "Decoded multipart --> M.BIN" || line == "File exists already: (M.BIN)" ||
                  line == "AddPart:  Part Info File not found (M.DEC)")
          << line;
    }
    Files left = harness::Snapshot(dir.path);
    EXPECT_TRUE(left["M.BIN"] == m);
    if (left.count("M.TMP") && !left.count("M.DEC")) {
      // Left by a completion whose move found the finished file.
      EXPECT_TRUE(left["M.TMP"] == m);
    }
    EXPECT_EQ(left.count("M.DES"), 0u);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, AtOnce, testing::ValuesIn(kTrials),
                         [](const testing::TestParamInfo<Trial>& i) { return std::to_string(i.param.runs); });

}  // namespace
