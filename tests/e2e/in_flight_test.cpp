// Small files in flight together, where the run syncs: their output and the
// files they leave are those of a run without syncing, which names each
// single file as soon as it is decoded and makes each assembly on disk from
// its first part, byte for byte, whatever comes among them (an existing or
// refused name, a failed decode, a damaged file, parts of files in any
// order, complete or not, a large file, a DECODE.TMP or a list left before).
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

// Small files in parts p000.bin, p001.bin, ... from `first` on, each of
// `parts` parts: one file after the other, or with `round_robin` the first
// part of each, then the second of each, and so on.
std::string InParts(int first, int n, int parts, bool round_robin = false) {
  std::vector<std::vector<std::string>> msgs(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "p%03d.bin", first + k);
    const std::string data =
        testenc::RandomBytes(300 + static_cast<size_t>(k), 1000u + static_cast<unsigned>(first + k));
    const int64_t size = static_cast<int64_t>(data.size());
    for (int p = 1; p <= parts; ++p)
      msgs[static_cast<size_t>(k)].push_back(
          testenc::EncodePart(name, data, p, size * (p - 1) / parts + 1, size * p / parts));
  }
  std::string msg;
  if (round_robin) {
    for (int p = 0; p < parts; ++p)
      for (const auto& m : msgs) msg += m[static_cast<size_t>(p)];
  } else {
    for (const auto& m : msgs)
      for (const std::string& part : m) msg += part;
  }
  return msg;
}

std::string PartOfM(int part, int64_t begin, int64_t end, int64_t whole_crc = -1) {
  return testenc::EncodePart("m.bin", kM, part, begin, end, 128, whole_crc);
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
    // Files in parts that complete while others wait, more than a batch
    // holds, among single files.
    {"FilesInParts", {{"a.txt", Smalls(0, 3) + InParts(0, 100, 3) + Smalls(3, 3)}}},
    // So many begun at once that the batch is written out before any
    // completes: each gets its list and NAME.TMP, and goes on from there.
    {"FilesInPartsRoundRobin", {{"a.txt", InParts(0, 80, 2, true) + Smalls(0, 2)}}},
    {"FilesInPartsLeftIncomplete", {{"a.txt", InParts(0, 3, 3, true).substr(0, InParts(0, 3, 3, true).size() / 2)}}},
    {"FilesInPartsOverSeveralSourceFiles",
     {{"a.txt", InParts(0, 4, 2, true).substr(0, InParts(0, 4, 2, true).find("=jbegin part=2"))},
      {"b.txt", InParts(0, 4, 2, true).substr(InParts(0, 4, 2, true).find("=jbegin part=2"))}},
     {"*.txt"}},
    // Out of order, so that the assembled file is read back for its CRC:
    // right, and wrong.
    {"AssembledOutOfOrder", {{"a.txt", PartOfM(2, 1001, 3000) + Smalls(0, 1) + PartOfM(1, 1, 1000)}}},
    {"AssembledWithTheWrongCrc", {{"a.txt", PartOfM(2, 1001, 3000, 1234) + PartOfM(1, 1, 1000, 1234)}}},
    {"AssembledUnderAnExistingName", {{"a.txt", PartOfM(1, 1, 1000) + PartOfM(2, 1001, 3000)}, {"M.BIN", "there"}}},
    {"AssembledUnderARefusedName",
     {{"a.txt", testenc::EncodePart("m.des", kM, 1, 1, 1000) + testenc::EncodePart("m.des", kM, 2, 1001, 3000)}}},
    // The same file again right behind it, and a part of another size.
    {"PartsOfAFileJustAssembled",
     {{"a.txt", PartOfM(1, 1, 1000) + PartOfM(2, 1001, 3000) + PartOfM(1, 1, 1000) + Smalls(0, 1)}}},
    {"PartsOfAFileJustKeptUnderItsTemporaryName",
     {{"a.txt", PartOfM(1, 1, 1000) + PartOfM(2, 1001, 3000) + PartOfM(1, 1, 1000) + PartOfM(2, 1001, 3000)},
      {"M.BIN", "there"}}},
    {"PartOfAnotherSize",
     {{"a.txt", PartOfM(1, 1, 1000) + testenc::EncodePart("m.bin", kM.substr(0, 2000), 2, 1001, 2000) +
                    PartOfM(2, 1001, 3000)}}},
    {"DamagedPartAmongThem",
     {{"a.txt", PartOfM(1, 1, 1000) + Damaged("d.bin") + [] {
                  std::string p = PartOfM(2, 1001, 3000);
                  p.replace(p.rfind("pcrc32=") + 7, 8, "00000000");
                  return p;
                }() + PartOfM(2, 1001, 3000)}}},
    // What stands on disk before: the assembly is made there as ever.
    {"ListLeftBefore", {{"a.txt", PartOfM(1, 1, 1000) + PartOfM(2, 1001, 3000)}, {"M.DEC", "1,3000\r\n"}}},
    {"ListSwapFileLeftBefore", {{"a.txt", PartOfM(1, 1, 1000) + PartOfM(2, 1001, 3000)}, {"M.DES", "left"}}},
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

// Files wait as long as it takes to fill a batch, also in a slow build, so
// that batches are synced while the next fills.
constexpr char kWaitLong[] = "JEXODEC_TEST_BATCH_WAIT_MS=60000";

harness::RunResult RunIn(const Case& c, const char* sync, Files* left) {
  harness::ScratchDir dir;
  harness::Populate(dir.path, c.inputs);
  harness::RunResult r = harness::RunWithin({dir.path, c.args, {std::string("JEXODEC_SYNC=") + sync, kWaitLong}}, 60);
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
