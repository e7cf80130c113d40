// Where decoded files go: -o DIR, --keep-case and -c; and standard output
// written message by message.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/cli_case.h"
#include "support/jexo_encoder.h"
#include "support/spawn.h"

namespace {

namespace fs = std::filesystem;
using harness::Lines;
using testenc::EncodeFile;
using testenc::EncodePart;

const std::string kParts = testenc::RandomBytes(2000, 45);
const std::string kFF1000(1000, '\xFF');
const std::string kNoDir = "jexodec: Cannot open the output directory (missing) [reason:2]\n";

const CliCase kOutputCases[] = {
    // -o DIR: every file of the run, working files included, goes into DIR.
    {"OutputDirForEveryOperand",
     {{"a.txt", kA}, {"in/b.txt", kB}, {"out/", ""}},
     {"-o", "out", "a.txt", "in/b.txt"},
     Lines({"Decoded:  a.txt --> out/HELLO.TXT", "Decoded:  in/b.txt --> out/WORLD.BIN"}),
     "",
     {{"out/HELLO.TXT", kHello}, {"out/WORLD.BIN", kWorld}}},
    {"OutputDirLongFormHoldsTheParts",
     {{"p.txt", EncodePart("r.bin", kParts, 1, 1, 1000)}, {"out/", ""}},
     {"--output-dir=out/", "p.txt"},
     Lines({"Part#  1: p.txt --> out/R.TMP"}),
     "",
     {{"out/R.TMP", kParts.substr(0, 1000) + kFF1000}, {"out/R.DEC", "1001,2000\r\n"}}},
    {"OutputDirAttached",
     {{"a.txt", kA + kA}, {"out/", ""}},
     {"-qoout", "a.txt"},
     Lines({"File exists already: (out/HELLO.TXT)", "", "1 error(s) during decoding."}),
     "",
     {{"out/HELLO.TXT", kHello}, {"out/DECODE.TMP", kHello}},
     0,
     true},
    {"OutputDirMissing", {{"a.txt", kA}}, {"-o", "missing", "a.txt"}, "", kNoDir, {}, 1, true},
    {"OutputDirIsAFile",
     {{"a.txt", kA}, {"f", ""}},
     {"-o", "f", "a.txt"},
     "",
     "jexodec: Cannot open the output directory (f) [reason:20]\n",
     {},
     1,
     true},
    // A directory in which no file can be created, for root too.
    {"OutputDirNotWritable",
     {{"a.txt", kA}},
     {"--strict", "-o", "/proc", "a.txt"},
     Lines({"AutoDecode: Cannot create DesFile (/proc/DECODE.TMP)", "", "1 error(s) during decoding."}),
     "jexodec: AutoDecode: Cannot create DesFile (/proc/DECODE.TMP)\n",
     {},
     1},

    // --keep-case: names as announced, so that names differing in case no
    // longer meet; other bytes stay as they are either way.
    {"KeepCaseKeepsTwoNames",
     {{"a.txt", EncodeFile("photo.jpg", "1") + EncodeFile("Photo.JPG", "2")}},
     {"--keep-case", "a.txt"},
     Lines({"Decoded:  a.txt --> photo.jpg", "Decoded:  a.txt --> Photo.JPG"}),
     "",
     {{"photo.jpg", "1"}, {"Photo.JPG", "2"}}},
    {"WithoutKeepCaseTheNamesMeet",
     {{"a.txt", EncodeFile("photo.jpg", "1") + EncodeFile("Photo.JPG", "2")}},
     {"--", "a.txt"},
     Lines({"Decoded:  a.txt --> PHOTO.JPG", "File exists already: (PHOTO.JPG)", "", "1 error(s) during decoding."}),
     "",
     {{"PHOTO.JPG", "1"}, {"DECODE.TMP", "2"}}},
    {"KeepCaseLeavesOtherBytes",
     {{"a.txt", EncodeFile("Gr\xC3\xBC\xC3\x9F" "e.txt", "g")}},
     {"--keep-case", "a.txt"},
     Lines({"Decoded:  a.txt --> Gr\xC3\xBC\xC3\x9F" "e.txt"}),
     "",
     {{"Gr\xC3\xBC\xC3\x9F" "e.txt", "g"}}},
    {"UpperCaseLeavesOtherBytes",
     {{"a.txt", EncodeFile("Gr\xC3\xBC\xC3\x9F" "e.txt", "g")}},
     {"--", "a.txt"},
     Lines({"Decoded:  a.txt --> GR\xC3\xBC\xC3\x9F" "E.TXT"}),
     "",
     {{"GR\xC3\xBC\xC3\x9F" "E.TXT", "g"}}},
    // Kept names meet the working files' in any case, as on a file system
    // that ignores case.
    {"KeepCaseRefusesWorkingNamesInAnyCase",
     {{"a.txt", EncodeFile("x.tmp", "1") + EncodePart("decode.bin", kParts, 1, 1, 1000)}},
     {"--keep-case", "a.txt"},
     Lines({"Name refused, the decoder keeps its own files under it: (x.tmp)",
            "Name refused, its parts would be gathered in DECODE.TMP: (decode.bin)", "", "2 error(s) during decoding."}),
     "",
     {{"DECODE.TMP", "1"}}},
    {"KeepCaseNamesTheWorkingFilesOfParts",
     {{"p.txt", EncodePart("Big.Bin", kParts, 1, 1, 1000)}},
     {"--keep-case", "p.txt"},
     Lines({"Part#  1: p.txt --> Big.TMP"}),
     "",
     {{"Big.TMP", kParts.substr(0, 1000) + kFF1000}, {"Big.DEC", "1001,2000\r\n"}}},

    // -c: the bytes to standard output, the messages to standard error.
    {"StdoutOneFile", {{"a.txt", kA}}, {"-c", "a.txt"}, kHello,
     harness::Banner() + Lines({"Decoded:  a.txt --> - (HELLO.TXT)"}), {}, 0, true},
    {"StdoutTwoFilesInARow", {}, {"-qc", "-"}, kHello + kWorld, "", {}, 0, true, kA + "text\r\n" + kB},
    {"StdoutOfANamedFileLeavesNothingBesideIt", {{"in/a.txt", kA}}, {"--stdout", "-q", "in/a.txt"}, kHello, "", {}, 0,
     true},
    {"StdoutRefusesAPart",
     {{"p.txt", EncodePart("r.bin", kParts, 1, 1, 1000) + kA}},
     {"-c", "-q", "--strict", "p.txt"},
     kHello,
     Lines({"Part refused, a file in parts is gathered in the output directory: (R.BIN)", "",
            "1 error(s) during decoding."}),
     {},
     1,
     true},
    {"StdoutCrcMismatchIsOneWithStrict",
     {{"a.txt", kBadCrc}},
     {"-c", "-q", "--strict", "a.txt"},
     kHello,
     // -q drops the success line that would end the message's line.
     "Corrupt Jexo binary - CRC mismatch" +
         Lines({"", "1 error(s) during decoding.", "1 file(s) with errors stored to disk"}),
     {},
     1,
     true},
};
INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(kOutputCases), CliCaseName);

// The final move never crosses file systems: DECODE.TMP lies in DIR too.
TEST(OutputDir, OnAnotherFileSystem) {
  struct stat shm, tmp;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(fs::temp_directory_path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  char tmpl[] = "/dev/shm/jexodec-test-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string other = tmpl;
  harness::ScratchDir dir;
  harness::Populate(dir.path, {{"a.txt", kA}});
  harness::RunResult r = harness::Run(dir.path, {"-q", "-o", other, "a.txt"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(harness::Snapshot(other), (harness::Files{{"HELLO.TXT", kHello}}));
  EXPECT_EQ(harness::Snapshot(dir.path), (harness::Files{{"a.txt", kA}}));
  fs::remove_all(other);
}

TEST(OutputDir, ALinkLeadsToItsDirectory) {
  harness::ScratchDir dir;
  harness::Populate(dir.path, {{"a.txt", kA}, {"real/", ""}});
  fs::create_directory_symlink("real", dir.path + "/ln");
  harness::RunResult r = harness::Run(dir.path, {"-o", "ln", "a.txt"});
  EXPECT_EQ(r.out, harness::Banner() + Lines({"Decoded:  a.txt --> ln/HELLO.TXT"}));
  EXPECT_EQ(harness::ReadFile(dir.path + "/real/HELLO.TXT"), kHello);
  EXPECT_TRUE(fs::is_symlink(dir.path + "/ln"));
}

// A reader that has gone: every write fails, each file is reported, the run
// goes on to its end.
TEST(Stdout, AClosedPipe) {
  harness::ScratchDir dir;
  harness::Populate(dir.path, {{"a.txt", kA + kB}});
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const std::string err_path = dir.path + "/../" + fs::path(dir.path).filename().string() + ".err";
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.path.c_str()) != 0) _exit(126);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fds[1], 1);
    ::dup2(err, 2);
    ::execl(harness::ProgramPath(), "jexodec", "-c", "-q", "--strict", "a.txt", static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const std::string err = harness::ReadFile(err_path);
  ::unlink(err_path.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(err, Lines({"Error in writing decoded file (code=32)", "Jexodecode failed (reason: 3)",
                        "Error in writing decoded file (code=32)", "Jexodecode failed (reason: 3)", "",
                        "2 error(s) during decoding."}));
  EXPECT_EQ(harness::Snapshot(dir.path), (harness::Files{{"a.txt", kA + kB}}));
}

// Into a file, each message is written as it is made: a log shows the first
// file's line while the run still waits for the rest of its input.
TEST(StandardOutput, ALogShowsEachMessageAsItHappens) {
  harness::ScratchDir dir, scratch;
  const std::string fifo = scratch.path + "/in";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  harness::Started s = harness::Start({dir.path, {"-"}, {}}, scratch.path, fifo);
  int w = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(w, 0);
  ASSERT_EQ(::write(w, kA.data(), kA.size()), static_cast<ssize_t>(kA.size()));
  const std::string first = harness::Banner() + Lines({"Decoded:  - --> HELLO.TXT"});
  std::string seen;
  for (int i = 0; i < 1000 && seen != first; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen = harness::ReadFile(s.out_path);
  }
  EXPECT_EQ(seen, first);
  ASSERT_EQ(::write(w, kB.data(), kB.size()), static_cast<ssize_t>(kB.size()));
  ::close(w);
  harness::RunResult r = harness::Finish(s, 30);
  EXPECT_EQ(r.out, first + Lines({"Decoded:  - --> WORLD.BIN"}));
  EXPECT_EQ(r.status, 0);
}

}  // namespace
