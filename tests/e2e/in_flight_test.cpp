// Small single files in flight together, where the run syncs: their output
// and the files they leave are those of a run without syncing, which names
// each file as soon as it is decoded, byte for byte, whatever comes among
// them (an existing or refused name, a failed decode, a damaged file, parts,
// a large file, a DECODE.TMP left before).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"
#include "support/jexo_encoder.h"
#include "support/spawn.h"

namespace {

using harness::Files;
using harness::Lines;
using testenc::EncodeFile;

// `n` small files f000.bin, f001.bin, ... from `first` on.
std::string Smalls(int first, int n) {
  std::string msg;
  for (int k = first; k < first + n; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.bin", k);
    msg += EncodeFile(name, testenc::RandomBytes(100 + static_cast<size_t>(k), static_cast<unsigned>(k)));
  }
  return msg;
}

const std::string kBad = "=jbegin line=9 size=2 name=bad\r\nab=\r\n=jend\r\n";
const std::string kM = testenc::RandomBytes(3000, 41);

std::string Damaged(const std::string& name) {
  std::string msg = EncodeFile(name, "damaged");
  const size_t crc = msg.rfind("crc32=");
  msg.replace(crc + 6, 8, "00000000");
  return msg;
}

struct Case {
  const char* name;
  Files inputs;
  std::vector<std::string> args = {"a.txt"};
};

const Case kCases[] = {
    // More files than a batch holds.
    {"ManyFiles", {{"a.txt", Smalls(0, 150)}}},
    {"ExistingNameAmongThem", {{"a.txt", Smalls(0, 5) + Smalls(2, 1) + Smalls(5, 5)}}},
    {"ExistingNameLast", {{"a.txt", Smalls(0, 5) + Smalls(2, 1)}}},
    {"ExistingNamesEverywhere", {{"a.txt", Smalls(0, 70) + Smalls(0, 70) + Smalls(70, 3)}}},
    {"FailedDecodeAmongThem", {{"a.txt", Smalls(0, 3) + kBad + Smalls(3, 3)}}},
    {"FailedDecodeLast", {{"a.txt", Smalls(0, 3) + kBad}}},
    {"RefusedNameAmongThem", {{"a.txt", Smalls(0, 3) + EncodeFile("x.tmp", "x") + Smalls(3, 3)}}},
    {"RefusedNameLast", {{"a.txt", Smalls(0, 3) + EncodeFile("x.des", "x")}}},
    // "Corrupt Jexo binary - CRC mismatch" has no line end: the success line
    // of its file follows on the same line.
    {"DamagedFileAmongThem", {{"a.txt", Smalls(0, 3) + Damaged("d.bin") + Smalls(3, 3)}}},
    {"DecodeTmpLeftBefore", {{"a.txt", Smalls(0, 4)}, {"DECODE.TMP", "left"}}},
    // A file in parts that completes under a name a single file before it
    // took: the single file, decoded first, has it.
    {"PartsAmongThem",
     {{"a.txt", Smalls(0, 2) + EncodeFile("m.bin", "single") + testenc::EncodePart("m.bin", kM, 1, 1, 1000) +
                    Smalls(2, 2) + testenc::EncodePart("m.bin", kM, 2, 1001, 3000) + Smalls(4, 2)}}},
    // Too large to wait in a batch: it goes through DECODE.TMP.
    {"LargeFileAmongThem",
     {{"a.txt", Smalls(0, 3) + EncodeFile("large.bin", testenc::RandomBytes(9 << 20, 42)) + Smalls(3, 3)}}},
    {"SeveralSourceFiles",
     {{"a.txt", Smalls(0, 3) + Smalls(1, 1)}, {"b.txt", Smalls(3, 3)}, {"c.txt", Smalls(6, 2) + kBad}},
     {"*.txt"}},
    {"OtherOutputDirectory", {{"in/a.txt", Smalls(0, 4) + Smalls(0, 1) + Smalls(4, 1)}}, {"in/a.txt"}},
    {"Quiet", {{"a.txt", Smalls(0, 3) + Smalls(1, 1) + kBad + Smalls(3, 2)}}, {"-q", "a.txt"}},
    {"Strict", {{"a.txt", Smalls(0, 3)}, {"F001.BIN", "there"}}, {"--strict", "a.txt"}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class InFlight : public testing::TestWithParam<Case> {};

harness::RunResult RunIn(const Case& c, const char* sync, Files* left) {
  harness::ScratchDir dir;
  harness::Populate(dir.path, c.inputs);
  harness::RunResult r = harness::RunWithin({dir.path, c.args, {std::string("JEXODEC_SYNC=") + sync}}, 60);
  *left = harness::Snapshot(dir.path);
  return r;
}

TEST_P(InFlight, LeavesWhatTheFilesOneAfterTheOtherLeave) {
  Files serial, batched;
  const harness::RunResult want = RunIn(GetParam(), "0", &serial);
  const harness::RunResult got = RunIn(GetParam(), "1", &batched);
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(got.err, want.err);
  EXPECT_EQ(got.status, want.status);
  for (const auto& [name, content] : serial)
    if (!batched.count(name) || batched[name] != content) ADD_FAILURE() << name << " differs";
  for (const auto& [name, content] : batched)
    if (!serial.count(name)) ADD_FAILURE() << name << " is left only where files wait together";
}

INSTANTIATE_TEST_SUITE_P(Runs, InFlight, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The lines come in the order of the files, one for each.
TEST(InFlightLines, InTheOrderOfTheFiles) {
  harness::ScratchDir dir;
  harness::Populate(dir.path, {{"a.txt", Smalls(0, 100)}});
  harness::RunResult r = harness::RunWithin({dir.path, {"a.txt"}, {"JEXODEC_SYNC=1"}}, 60);
  std::vector<std::string> lines;
  for (int k = 0; k < 100; ++k) {
    char line[64];
    std::snprintf(line, sizeof line, "Decoded:  a.txt --> F%03d.BIN", k);
    lines.push_back(line);
  }
  EXPECT_EQ(r.out, harness::Banner() + Lines(lines));
  EXPECT_EQ(harness::Snapshot(dir.path).size(), 101u);
}

}  // namespace
