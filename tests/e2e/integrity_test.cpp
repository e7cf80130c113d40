// Posts that try to make the decoder report a wrong file as good, or lose
// one it reported: working-file names as final names, parts outside their
// file, forged parts that the whole file's CRC catches, a failed final move,
// and an output directory moved away mid-run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/e2e_case.h"
#include "support/jexo_encoder.h"
#include "support/spawn.h"

namespace {

using harness::Lines;

const std::string kR = testenc::RandomBytes(3000, 31);      // report.pdf
const std::string kPlant = testenc::RandomBytes(3000, 32);  // what a hostile post plants

std::string R(int part, int64_t begin, int64_t end) { return testenc::EncodePart("report.pdf", kR, part, begin, end); }
const std::string kAllParts = R(1, 1, 1000) + R(2, 1001, 2000) + R(3, 2001, 3000);
const std::string kAssembled = Lines({"Part#  1: a.txt --> REPORT.TMP", "Part#  2: a.txt --> REPORT.TMP",
                                      "Complete multipart --> REPORT.PDF", "Decoded multipart --> REPORT.PDF"});
std::string Errors(int n) { return Lines({"", std::to_string(n) + " error(s) during decoding."}); }

// report.pdf with its middle part replaced, and a part of it whose end line
// carries the genuine file's CRC: its own pcrc32= matches its forged bytes.
std::string Forged() {
  std::string f = kR;
  f.replace(1000, 1000, kPlant.substr(0, 1000));
  return f;
}
std::string ForgedPart() {
  return testenc::EncodePart("report.pdf", Forged(), 2, 1001, 2000, 128, testenc::BitwiseCrc32(kR));
}

// Part 2 with a wrong pcrc32=: checked, not written, and counted as received.
std::string DamagedPart() {
  std::string p = R(2, 1001, 2000);
  const std::string key = "pcrc32=";
  p.replace(p.find(key) + key.size(), 8, "00000000");
  return p;
}

// A part of report.pdf with a part line given by hand and 1000 genuine bytes.
std::string HandPart(const std::string& part_line) {
  const std::string bytes = kR.substr(0, 1000);
  return "=jbegin part=9 line=128 size=3000 name=report.pdf\r\n" + part_line + "\r\n" +
         testenc::EncodeDataLines(bytes) + "=jend size=1000 part=9 pcrc32=" +
         testenc::Hex8(testenc::BitwiseCrc32(bytes)) + "\r\n";
}

// Part -1 of report.pdf: its part line claims bytes 1..2000, its data are
// the first 1000 (a negative part number checks no length).
std::string ShortNegativePart() {
  const std::string bytes = kR.substr(0, 1000);
  return "=jbegin part=-1 line=128 size=3000 name=report.pdf\r\n=jpart begin=1 end=2000\r\n" +
         testenc::EncodeDataLines(bytes) + "=jend size=1000 part=-1 pcrc32=" +
         testenc::Hex8(testenc::BitwiseCrc32(bytes)) + "\r\n";
}

const E2ECase kCases[] = {
    // Single files named like an assembly and its list are refused their
    // names: the genuine file in parts that follows is assembled from its own
    // parts alone.
    {"PlantedAssemblyAndListAreRefused",
     {{"a.txt", testenc::EncodeFile("report.tmp", kPlant) + testenc::EncodeFile("report.dec", "1,10\r\n") + kAllParts}},
     {"a.txt"},
     Lines({"Name refused, the decoder keeps its own files under it: (REPORT.TMP)",
            "Name refused, the decoder keeps its own files under it: (REPORT.DEC)"}) +
         kAssembled + Errors(2),
     {{"REPORT.PDF", kR}, {"DECODE.TMP", "1,10\r\n"}}},
    {"TemporaryListNameIsRefused",
     {{"a.txt", testenc::EncodeFile("x.des", "data")}},
     {"a.txt"},
     Lines({"Name refused, the decoder keeps its own files under it: (X.DES)"}) + Errors(1),
     {{"DECODE.TMP", "data"}}},
    // Only the exact extensions are the working files': .TMP2 is not one.
    {"NameLikeAWorkingFileButLonger",
     {{"a.txt", testenc::EncodeFile("x.tmp2", "data")}},
     {"a.txt"},
     Lines({"Decoded:  a.txt --> X.TMP2"}),
     {{"X.TMP2", "data"}}},
    // A file in parts whose assembly would be DECODE.TMP is refused at each
    // trigger line; a single file decoded between its parts is untouched.
    {"PartsThatWouldBeAssembledInDecodeTmp",
     {{"a.txt", testenc::EncodePart("decode.iso", kR, 1, 1, 1500) + testenc::EncodeFile("g.txt", "hello") +
                    testenc::EncodePart("decode.iso", kR, 2, 1501, 3000)}},
     {"a.txt"},
     Lines({"Name refused, its parts would be gathered in DECODE.TMP: (DECODE.ISO)", "Decoded:  a.txt --> G.TXT",
            "Name refused, its parts would be gathered in DECODE.TMP: (DECODE.ISO)"}) +
         Errors(2),
     {{"G.TXT", "hello"}}},
    // Parts whose range leaves the file are refused before a byte is
    // written: the assembly keeps its size, and the genuine parts complete it.
    {"PartsOutsideTheFileAreRefused",
     {{"a.txt", HandPart("=jpart begin=1099511627776 end=1099511628775") + HandPart("=jpart begin=2501 end=3500") +
                    kAllParts}},
     {"a.txt"},
     Lines({"Part lies outside the file (begin=1099511627776, end=1099511628775, size=3000)",
            "Jexodecode failed (reason: 12)", "Part lies outside the file (begin=2501, end=3500, size=3000)",
            "Jexodecode failed (reason: 12)"}) +
         kAssembled + Errors(2),
     {{"REPORT.PDF", kR}}},
    // A part that meets a bad line of the list held since the last write
    // leaves that list as the part before it made it: the next part narrows
    // it, and what the run writes at its end keeps every range received.
    {"BadListLineAfterAGoodUpdateKeepsTheHeldList",
     {{"a.txt", R(1, 1, 1000) + R(3, 2001, 3000) + R(2, 1001, 2000)},
      {"REPORT.TMP", std::string(3000, '\xFF')},
      {"REPORT.DEC", "1,3000\r\nx\r\n"}},
     {"a.txt"},
     Lines({"Part#  1: a.txt --> REPORT.TMP", "Corrupt part-info file (x)", "Part#  2: a.txt --> REPORT.TMP"}) +
         Errors(1),
     {{"REPORT.TMP", kR}, {"REPORT.DEC", "2001,3000\r\nx\r\n"}}},
    // An empty file posted as one part has an empty range (begin=1 end=0)
    // that lies in no byte outside it: it completes and gets its name.
    {"EmptyFileInOnePartCompletes",
     {{"a.txt", "=jbegin part=1 total=1 line=128 size=0 name=empty.bin\r\n=jpart begin=1 end=0\r\n"
                "=jend size=0 part=1 pcrc32=00000000 crc32=00000000\r\n"}},
     {"a.txt"},
     Lines({"Complete multipart --> EMPTY.BIN", "Decoded multipart --> EMPTY.BIN"}),
     {{"EMPTY.BIN", ""}}},
    // An empty range past the end of a file is still outside it.
    {"EmptyRangePastTheEndIsRefused",
     {{"a.txt", "=jbegin part=9 line=128 size=3000 name=report.pdf\r\n=jpart begin=3002 end=3001\r\n"
                "=jend size=0 part=9 pcrc32=00000000\r\n"}},
     {"a.txt"},
     Lines({"Part lies outside the file (begin=3002, end=3001, size=3000)", "Jexodecode failed (reason: 12)"}) +
         Errors(1),
     {{"REPORT.TMP", std::string(3000, '\xFF')}, {"REPORT.DEC", "1,3000\r\n"}}},
    // A forged part with a CRC of its own that matches: the whole file's
    // CRC on the completing part's end line catches it. The file still gets
    // its name, counted as stored with errors.
    {"ForgedPartFailsTheWholeFileCrc",
     {{"a.txt", R(1, 1, 1000) + ForgedPart() + R(3, 2001, 3000)}},
     {"a.txt"},
     Lines({"Part#  1: a.txt --> REPORT.TMP", "Part#  2: a.txt --> REPORT.TMP", "Complete multipart --> REPORT.PDF",
            "Corrupt multipart file - CRC mismatch (REPORT.PDF)", "Decoded multipart --> REPORT.PDF", "",
            "1 error(s) during decoding.", "1 file(s) with errors stored to disk"}),
     {{"REPORT.PDF", Forged()}}},
    // A part with a wrong pcrc32= counts as received without being written;
    // the whole file's CRC then reports the gap it leaves.
    {"DamagedPartFailsTheWholeFileCrc",
     {{"a.txt", R(1, 1, 1000) + DamagedPart() + R(3, 2001, 3000)}},
     {"a.txt"},
     Lines({"Part#  1: a.txt --> REPORT.TMP", "Corrupt Jexo binary - CRC mismatchPart#  2: a.txt --> REPORT.TMP",
            "Complete multipart --> REPORT.PDF", "Corrupt multipart file - CRC mismatch (REPORT.PDF)",
            "Decoded multipart --> REPORT.PDF", "", "2 error(s) during decoding.",
            "2 file(s) with errors stored to disk"}),
     {{"REPORT.PDF", kR.substr(0, 1000) + std::string(1000, '\xFF') + kR.substr(2000)}}},
    // A part that brings fewer bytes than its range, then one from its last
    // byte on: the whole file's CRC is made of what was written, and agrees.
    {"ShortNegativePartThenTheRest",
     {{"a.txt", ShortNegativePart() + R(2, 1001, 3000)}},
     {"a.txt"},
     Lines({"Part# -1: a.txt --> REPORT.TMP", "Complete multipart --> REPORT.PDF", "Decoded multipart --> REPORT.PDF"}),
     {{"REPORT.PDF", kR}}},
    // Without crc32= on the completing part's end line nothing is checked.
    {"NoWholeFileCrcNothingToCheck",
     {{"a.txt", R(1, 1, 1000) + ForgedPart() + [] {
         std::string p = R(3, 2001, 3000);
         p.erase(p.find(" crc32="), 15);
         return p;
       }()}},
     {"a.txt"},
     kAssembled,
     {{"REPORT.PDF", Forged()}}},
};

class Integrity : public testing::TestWithParam<E2ECase> {};
TEST_P(Integrity, ExactOutputAndFiles) { RunCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, Integrity, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<E2ECase>& i) { return std::string(i.param.name); });

// A final move that fails keeps the list: once its cause is gone, a rerun
// over the message of the last part alone gives the assembled file its name.
TEST(FailedFinalMove, KeepsTheListForARerun) {
  harness::ScratchDir dir;
  harness::Populate(dir.path, {{"a.txt", R(1, 1, 1000) + R(2, 1001, 2000)}, {"b.txt", R(3, 2001, 3000)},
                               {"REPORT.PDF", "an older file"}});
  harness::RunResult first = harness::Run(dir.path, {"*.txt"});
  EXPECT_EQ(first.out, harness::Banner() +
                           Lines({"Part#  1: a.txt --> REPORT.TMP", "Part#  2: a.txt --> REPORT.TMP",
                                  "Complete multipart --> REPORT.PDF", "File exists already: (REPORT.PDF)"}) +
                           Errors(1));
  EXPECT_EQ(harness::ReadFile(dir.path + "/REPORT.DEC"), "2001,3000\r\n");
  EXPECT_EQ(harness::ReadFile(dir.path + "/REPORT.PDF"), "an older file");

  std::filesystem::rename(dir.path + "/REPORT.PDF", dir.path + "/older.pdf");
  harness::RunResult again = harness::Run(dir.path, {"b.txt"});
  EXPECT_EQ(again.out, harness::Banner() + Lines({"Complete multipart --> REPORT.PDF", "Decoded multipart --> REPORT.PDF"}));
  EXPECT_EQ(harness::Snapshot(dir.path),
            (harness::Files{{"a.txt", R(1, 1, 1000) + R(2, 1001, 2000)}, {"b.txt", R(3, 2001, 3000)},
                            {"older.pdf", "an older file"}, {"REPORT.PDF", kR}}));
}

// Waits until `path` exists; false after ten seconds.
bool AppearsSoon(const std::string& path) {
  for (int i = 0; i < 1000; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The output directory is renamed away while the run reads a FIFO in it, and
// its name given to a link to another directory, or to a new empty one: what
// the run decodes afterwards lands in the directory it started with, and a
// file in parts is assembled there whole.
TEST(MovedOutputDirectory, WorkStaysInTheDirectoryTheRunStartedWith) {
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "replaced by a link" : "replaced by a new directory");
    harness::ScratchDir dir;
    harness::Populate(dir.path, {{"out/feed", "<fifo>"}, {"elsewhere/", ""}});
    harness::ScratchDir scratch;
    harness::Started run = harness::Start({dir.path, {"out/feed"}, {}}, scratch.path);
    const int feed = ::open((dir.path + "/out/feed").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    const std::string first = testenc::EncodeFile("a.bin", "first") + R(1, 1, 1000);
    ASSERT_EQ(::write(feed, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    ASSERT_TRUE(AppearsSoon(dir.path + "/out/A.BIN"));

    std::filesystem::rename(dir.path + "/out", dir.path + "/moved");
    if (link) {
      std::filesystem::create_directory_symlink("elsewhere", dir.path + "/out");
    } else {
      std::filesystem::create_directory(dir.path + "/out");
    }
    const std::string rest = testenc::EncodeFile("b.bin", "second") + R(2, 1001, 2000) + R(3, 2001, 3000);
    ASSERT_EQ(::write(feed, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::close(feed);
    harness::RunResult r = harness::Finish(run, 30);

    EXPECT_EQ(r.out, harness::Banner() + Lines({"Decoded:  out/feed --> out/A.BIN", "Part#  1: out/feed --> out/REPORT.TMP",
                                                "Decoded:  out/feed --> out/B.BIN", "Part#  2: out/feed --> out/REPORT.TMP",
                                                "Complete multipart --> out/REPORT.PDF",
                                                "Decoded multipart --> out/REPORT.PDF"}));
    harness::Files files = harness::Snapshot(dir.path);
    EXPECT_EQ(files["moved/A.BIN"], "first");
    EXPECT_EQ(files["moved/B.BIN"], "second");
    EXPECT_EQ(files["moved/REPORT.PDF"], kR);
    // Nothing reached the link's target or the new directory.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path + "/elsewhere"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path + "/out"));
  }
}

}  // namespace
