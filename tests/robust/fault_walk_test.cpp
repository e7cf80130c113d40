// Every file-system call of a run made to fail, and then every one replaced
// by a kill: whatever happens, the run says so, no existing file is harmed,
// the part-info file stays a valid list, and a clean rerun over the same
// messages completes the file byte for byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/fault.h"
#include "support/harness.h"
#include "support/jexo_encoder.h"
#include "support/part_list.h"

namespace {

using harness::AssemblyAgreesWithList;
using harness::Files;
using harness::ValidList;

const std::string kW = testenc::RandomBytes(10000, 71);
const std::string kM = testenc::RandomBytes(9000, 72);
const std::string kPrecious = "an older file of that name\n";
// Parts larger than the window of a part held in a file (16 KiB).
const std::string kL = testenc::RandomBytes(60000, 74);
// An assembly large enough to have its blocks laid out before its fill.
const std::string kB = testenc::RandomBytes(1600000, 78);

// A run kind: the files before, the runs in order (each a sourcefile, with
// what it adds to the directory just before it), and the decoded file.
struct Step {
  std::string source;
  std::string content;
};
struct Scenario {
  const char* name;
  Files before;
  std::vector<Step> runs;
  std::string target;  // the file the runs complete
  const std::string* data;
  const char* info;  // its part-info file, or nullptr
  const char* assembly;
  // The bound beyond which a part is held in a file, not in memory, for
  // every run (a build with JEXODEC_TEST_HOOKS reads it); nullptr: as built.
  const char* part_memory_max = nullptr;
  Files also = {};  // other files the runs decode
};

// Small files decoded together, synced and named as one batch.
const Files kSmall = {{"S1.BIN", testenc::RandomBytes(300, 74)},
                      {"S2.BIN", testenc::RandomBytes(400, 75)},
                      {"S3.BIN", testenc::RandomBytes(500, 76)}};
std::string Small(const char* name) { return testenc::EncodeFile(name, kSmall.at(name)); }
const std::string kP = testenc::RandomBytes(500, 77);
const Files kSmallAndP = [] {
  Files f = kSmall;
  f["P.BIN"] = kP;
  return f;
}();

const Scenario kScenarios[] = {
    // A file decoded, and one whose name exists already.
    {"SinglePart",
     {{"OLD.BIN", kPrecious}},
     {{"a.txt", "text\r\n" + testenc::EncodeFile("w.bin", kW) + testenc::EncodeFile("old.bin", "new")}},
     "W.BIN",
     &kW,
     nullptr,
     nullptr},
    // Three parts over two runs: the assembly starts, narrows, completes.
    {"ThreePartsTwoRuns",
     {{"OLD.BIN", kPrecious}},
     {{"a.txt", testenc::EncodePart("m.bin", kM, 1, 1, 3000) + testenc::EncodePart("m.bin", kM, 3, 6001, 9000)},
      {"b.txt", testenc::EncodePart("m.bin", kM, 2, 3001, 6000)}},
     "M.BIN",
     &kM,
     "M.DEC",
     "M.TMP"},
    // The same with every part held in a file while it is decoded: its
    // creation, its writes and its copy into the assembly.
    {"PartsHeldInFiles",
     {},
     {{"a.txt", testenc::EncodePart("l.bin", kL, 1, 1, 25000) + testenc::EncodePart("l.bin", kL, 3, 45001, 60000)},
      {"b.txt", testenc::EncodePart("l.bin", kL, 2, 25001, 45000)}},
     "L.BIN",
     &kL,
     "L.DEC",
     "L.TMP",
     "0"},
    // Files in flight together, one of them under a name that exists and one
    // that fails its decode among them.
    {"SingleFilesInFlight",
     {{"OLD.BIN", kPrecious}},
     {{"a.txt", Small("S1.BIN") + Small("S2.BIN") + testenc::EncodeFile("old.bin", "new") +
                    "=jbegin line=9 size=2 name=bad\r\nab=\r\n=jend\r\n" + Small("S3.BIN") +
                    testenc::EncodeFile("w.bin", kW)}},
     "W.BIN",
     &kW,
     nullptr,
     nullptr,
     nullptr,
     kSmall},
    // A file in parts whose assembly has its blocks laid out before its
    // fill: the layout is an aid, its failure no failure of the run.
    {"LargeAssembly",
     {},
     {{"a.txt", testenc::EncodePart("b.bin", kB, 1, 1, 800000)},
      {"b.txt", testenc::EncodePart("b.bin", kB, 2, 800001, 1600000)}},
     "B.BIN",
     &kB,
     "B.DEC",
     "B.TMP"},
    // Files in parts among them: one assembled while it waits with the
    // small files, one begun there and written out at the end of the run.
    {"PartsInFlight",
     {{"OLD.BIN", kPrecious}},
     {{"a.txt", Small("S1.BIN") + testenc::EncodePart("m.bin", kM, 1, 1, 3000) +
                    testenc::EncodePart("p.bin", kP, 1, 1, 200) + Small("S2.BIN") +
                    testenc::EncodePart("p.bin", kP, 2, 201, 500)},
      {"b.txt", testenc::EncodePart("m.bin", kM, 3, 6001, 9000) + Small("S3.BIN") +
                    testenc::EncodePart("m.bin", kM, 2, 3001, 6000)}},
     "M.BIN",
     &kM,
     "M.DEC",
     "M.TMP",
     nullptr,
     kSmallAndP},
};

// Whether `out` reports `name` decoded: a line "Decoded... --> NAME".
bool ReportedDecoded(const std::string& out, const std::string& name) {
  for (size_t at = out.find("Decoded"); at != std::string::npos; at = out.find("Decoded", at + 1)) {
    const size_t end = out.find("\r\n", at);
    const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const std::string tail = "--> " + name;
    if (at > 0 && out[at - 1] != '\n') continue;
    if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) return true;
  }
  return false;
}

// True when `out` holds a line that `clean` does not.
bool HasLineOfItsOwn(const std::string& out, const std::string& clean) {
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find("\r\n", at);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    if (!line.empty() && clean.find(line) == std::string::npos) return true;
    at = end + 2;
  }
  return false;
}

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// Names, sizes and the first bytes of what differs, not whole files.
std::string Describe(const Files& files) {
  std::string d;
  for (const auto& [name, content] : files) {
    d += name + " (" + std::to_string(content.size()) + " bytes";
    if (content.size() < 40) d += ": " + testing::PrintToString(content);
    d += ")\n";
  }
  return d;
}

#define EXPECT_SAME_FILES(a, b) EXPECT_TRUE((a) == (b)) << "got:\n" << Describe(a) << "want:\n" << Describe(b)
#define EXPECT_SAME_BYTES(a, b) EXPECT_TRUE((a) == (b)) << "differs: " << (a).size() << " bytes, want " << (b).size()

class Walk : public testing::TestWithParam<Scenario> {
 protected:
  // Runs the scenario's runs, the one numbered `faulty` (0-based) with `f`
  // and the others clean, stopping after the faulty one.
  std::vector<harness::RunResult> RunUpTo(const std::string& dir, size_t faulty, const harness::Fault& f) {
    std::vector<harness::RunResult> results;
    for (size_t k = 0; k <= faulty && k < GetParam().runs.size(); ++k) {
      const Step& step = GetParam().runs[k];
      harness::WriteFile(dir + "/" + step.source, step.content);
      results.push_back(harness::RunWithFault(dir, {step.source}, k == faulty ? f : harness::Fault{}));
    }
    return results;
  }

  // The clean runs: their outputs and what each leaves.
  void SetUp() override {
    const Scenario& s = GetParam();
    if (s.part_memory_max) ::setenv(kPartMemoryMax, s.part_memory_max, 1);
    harness::ScratchDir dir;
    harness::Populate(dir.path, s.before);
    for (const Step& step : s.runs) {
      harness::WriteFile(dir.path + "/" + step.source, step.content);
      calls_.push_back(harness::CountCalls(dir.path, {step.source}));
      // Counting left the directory as a clean run does; do that run again
      // from the state before it, for its output.
    }
    harness::ScratchDir again;
    harness::Populate(again.path, s.before);
    for (const Step& step : s.runs) {
      harness::WriteFile(again.path + "/" + step.source, step.content);
      clean_out_.push_back(harness::Run(again.path, {step.source}).out);
      clean_files_.push_back(harness::Snapshot(again.path));
    }
    ASSERT_TRUE(clean_files_.back()[s.target] == *s.data) << Describe(clean_files_.back());
  }

  // The checks after the faulty run `k`; `fault_hit` tells which call it was.
  void CheckAfterFault(const std::string& dir, size_t k, const harness::RunResult& r, bool killed) {
    const Scenario& s = GetParam();
    ASSERT_NE(r.status, harness::kHung);
    Files files = harness::Snapshot(dir);
    if (!killed) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      // Never silence: a failure that changed anything, on screen or on
      // disk, shows a message of its own and a counted error.
      if (r.out != clean_out_[k] || files != clean_files_[k]) {
        EXPECT_TRUE(HasLineOfItsOwn(r.out, clean_out_[k])) << r.out;
        EXPECT_GE(harness::ErrorsCounted(r.out), 1) << r.out;
      } else {
        harmless_.push_back(calls_[k][static_cast<size_t>(fault_at_ - 1)]);
      }
    }
    // No existing file harmed; a file reported decoded is the file.
    for (const auto& [name, content] : s.before) EXPECT_SAME_BYTES(files[name], content) << name;
    for (size_t j = 0; j <= k; ++j) EXPECT_SAME_BYTES(files[s.runs[j].source], s.runs[j].content);
    if (ReportedDecoded(r.out, s.target)) {
      EXPECT_SAME_BYTES(files[s.target], *s.data);
    }
    if (files.count(s.target)) {
      EXPECT_SAME_BYTES(files[s.target], *s.data);
    }
    for (const auto& [name, content] : s.also) {
      if (ReportedDecoded(r.out, name) || files.count(name)) {
        EXPECT_SAME_BYTES(files[name], content) << name;
      }
    }
    if (s.info && files.count(s.info)) {
      EXPECT_TRUE(ValidList(files[s.info], static_cast<int64_t>(s.data->size()))) << files[s.info];
      if (files.count(s.assembly)) {
        EXPECT_TRUE(AssemblyAgreesWithList(files[s.assembly], files[s.info], *s.data));
      }
    }
  }

  // A clean rerun of every run completes the file.
  void CheckRerunCompletes(const std::string& dir, bool move_failed) {
    const Scenario& s = GetParam();
    for (const Step& step : s.runs) {
      harness::WriteFile(dir + "/" + step.source, step.content);
      harness::Run(dir, {step.source});
    }
    Files files = harness::Snapshot(dir);
    if (move_failed && s.assembly && !files.count(s.target)) {
      // A final move that failed leaves the complete assembly under its
      // temporary name, without a list, as it always has.
      EXPECT_SAME_BYTES(files[s.assembly], *s.data);
      return;
    }
    EXPECT_SAME_BYTES(files[s.target], *s.data) << Describe(files);
  }

  // Walks every counted call of every run.
  void WalkEveryCall(bool kill, int err) {
    const Scenario& s = GetParam();
    long walked = 0;
    for (size_t k = 0; k < s.runs.size(); ++k) {
      for (size_t n = 1; n <= calls_[k].size(); ++n) {
        SCOPED_TRACE("run " + std::to_string(k + 1) + ", call " + std::to_string(n) + " (" + calls_[k][n - 1] + ")");
        harness::ScratchDir dir;
        harness::Populate(dir.path, s.before);
        harness::Fault f;
        f.at = static_cast<long>(n);
        f.err = err;
        f.kill = kill;
        fault_at_ = f.at;
        std::vector<harness::RunResult> results = RunUpTo(dir.path, k, f);
        const harness::RunResult& r = results.back();
        if (kill) {
          EXPECT_EQ(r.status, 128 + 9) << r.out;
        }
        CheckAfterFault(dir.path, k, r, kill);
        bool move_failed = r.out.find("Cannot create target file") != std::string::npos;
        CheckRerunCompletes(dir.path, move_failed);
        ++walked;
        if (HasFailure()) return;
      }
    }
    RecordProperty("calls_walked", static_cast<int>(walked));
    std::string per_run;
    for (const auto& calls : calls_) per_run += " " + std::to_string(calls.size());
    std::string quiet;
    for (const auto& name : harmless_) quiet += " " + name;
    std::printf("%s: %ld calls walked (per run:%s); failing changed nothing at:%s\n", s.name, walked,
                per_run.c_str(), quiet.empty() ? " none" : quiet.c_str());
  }

  void TearDown() override { ::unsetenv(kPartMemoryMax); }

  static constexpr char kPartMemoryMax[] = "JEXODEC_TEST_PART_MEMORY_MAX";
  std::vector<std::vector<std::string>> calls_;
  long fault_at_ = 0;
  std::vector<std::string> harmless_;  // calls whose failure changed nothing
  std::vector<std::string> clean_out_;
  std::vector<Files> clean_files_;
};

TEST_P(Walk, EveryCallFailing) { WalkEveryCall(false, EIO); }
TEST_P(Walk, EveryCallKilled) { WalkEveryCall(true, 0); }

// A file system that refuses a flag of renameat2 (the final move's
// no-replace, the part-info file's exchange) gets the plain calls instead,
// and one that cannot copy a held part into the assembly within itself
// (copy_file_range) gets reads and writes: each such refusal leaves the
// run's output and files as they are without it.
TEST_P(Walk, RefusalsWithAPlainWayChangeNothing) {
  const Scenario& s = GetParam();
  const std::vector<std::pair<std::string, std::vector<int>>> refusals = {
      {"renameat2", {EINVAL, ENOSYS}},
      {"copy_file_range", {EXDEV, EINVAL, ENOSYS, EOPNOTSUPP}},
      {"fallocate", {EOPNOTSUPP, ENOSPC}}};
  for (const auto& [call, errs] : refusals) {
    for (int err : errs) {
      for (size_t k = 0; k < s.runs.size(); ++k) {
        for (size_t n = 1; n <= calls_[k].size(); ++n) {
          if (calls_[k][n - 1] != call) continue;
          SCOPED_TRACE(call + ", errno " + std::to_string(err) + ", run " + std::to_string(k + 1) + ", call " +
                       std::to_string(n));
          harness::ScratchDir dir;
          harness::Populate(dir.path, s.before);
          harness::Fault f;
          f.at = static_cast<long>(n);
          f.err = err;
          const harness::RunResult r = RunUpTo(dir.path, k, f).back();
          EXPECT_EQ(r.out, clean_out_[k]);
          EXPECT_SAME_FILES(harness::Snapshot(dir.path), clean_files_[k]);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, Walk, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// A read error on a sourcefile is reported where it is met, counted, and
// ends the sourcefile as its end would.
TEST(ReadError, ReportedCountedAndTakenAsTheEnd) {
  const std::string big = testenc::RandomBytes(200000, 73);
  struct Case {
    const char* name;
    std::string source;
    int nth_read;  // the read of the sourcefile that fails, 1-based
    std::vector<std::string> lines;
  } cases[] = {
      {"AtTheFirstRead", testenc::EncodeFile("w.bin", kW), 1, {"Cannot read sourcefile (a.txt) [reason:5]", "", "1 error(s) during decoding."}},
      {"InsideAnEncodedFile",
       testenc::EncodeFile("big.bin", big),
       2,
       {"Cannot read sourcefile (a.txt) [reason:5]", "Unexpected eof in Jexo-encoded file", "Jexodecode failed (reason: 1)",
        "", "2 error(s) during decoding."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::ScratchDir dir;
    harness::Populate(dir.path, {{"a.txt", c.source}});
    std::vector<std::string> calls = harness::CountCalls(dir.path, {"a.txt"});
    harness::Populate(dir.path, {{"a.txt", c.source}});
    for (const char* made : {"W.BIN", "BIG.BIN", "DECODE.TMP"}) std::remove((dir.path + "/" + made).c_str());
    harness::Fault f;
    f.err = EIO;
    for (int seen = 0; f.at < static_cast<long>(calls.size()) && seen < c.nth_read;)
      if (calls[static_cast<size_t>(f.at++)] == "read") ++seen;
    harness::RunResult r = harness::RunWithFault(dir.path, {"a.txt"}, f);
    EXPECT_EQ(r.out, harness::Banner() + harness::Lines(c.lines));
    Files files = harness::Snapshot(dir.path);
    EXPECT_EQ(files.count("W.BIN") + files.count("BIG.BIN"), 0u);
  }
}

}  // namespace

namespace {

// Where the file system cannot hold a file without a name, the assembly file
// is made under its name, and the run is the same.
TEST(UnnamedFile, RefusedByTheFileSystemFallsBackToTheName) {
  const std::string msg = testenc::EncodePart("m.bin", kM, 1, 1, 3000) + testenc::EncodePart("m.bin", kM, 2, 3001, 9000);
  harness::ScratchDir clean;
  harness::Populate(clean.path, {{"a.txt", msg}});
  std::vector<std::string> calls = harness::CountCalls(clean.path, {"a.txt"});
  harness::ScratchDir dir;
  harness::Populate(dir.path, {{"a.txt", msg}});
  harness::Fault f;
  f.err = EOPNOTSUPP;
  // The open that makes the unnamed file is the last one before its link.
  for (size_t i = 0; i < calls.size() && calls[i] != "linkat"; ++i)
    if (calls[i] == "open" || calls[i] == "openat") f.at = static_cast<long>(i + 1);
  ASSERT_GT(f.at, 0);
  harness::RunResult r = harness::RunWithFault(dir.path, {"a.txt"}, f);
  EXPECT_EQ(r.out, harness::Banner() + harness::Lines({"Part#  1: a.txt --> M.TMP", "Complete multipart --> M.BIN",
                                                       "Decoded multipart --> M.BIN"}));
  EXPECT_TRUE(harness::Snapshot(dir.path) == (Files{{"a.txt", msg}, {"M.BIN", kM}}));
}

}  // namespace
