// "-" reads the messages from standard input. A pipe must give what the same
// bytes give from an ordinary file: the same messages, with the input named
// "-" where a message shows its name, and the same files.
#include <cstdio>
#include <string>

#include "e2e/e2e_case.h"
#include "support/jexo_encoder.h"

namespace {

using harness::Lines;
using testenc::EncodeFile;

const std::string kHello = "Hello, world!\n";
const std::string kBig = testenc::RandomBytes(300000, 31);
const std::string kW = testenc::RandomBytes(1000, 32);

// One input that meets most of the scan: single files, one of them spread
// over many block reads, a CRC mismatch (whose message has no line end), parts of a
// multipart file, an existing target, a rejected trigger line, and a file cut
// off by the end of the input.
const std::string kFirstInput =
    "From: someone\r\n\r\n" + EncodeFile("hello.txt", kHello) + "text\r\n" + EncodeFile("big.bin", kBig, 4000) +
    "=jbegin line=9 size=14 name=h\r\n" + testenc::EncodeDataLines(kHello) + "=jend crc32=1234\r\n" +
    testenc::EncodePart("w.bin", kW, 1, 1, 400) + testenc::EncodePart("w.bin", kW, 2, 401, 700) +
    EncodeFile("hello.txt", kHello) + "=jbegin size=1 line=1\r\n" + "=jbegin line=128 size=5 name=t\r\n" +
    testenc::EncodeDataLines("abc");
// The last part, for a second run.
const std::string kSecondInput = testenc::EncodePart("w.bin", kW, 3, 701, 1000);

std::string FirstRunOut(const std::string& shown) {
  return harness::Banner() +
         Lines({"Decoded:  " + shown + " --> HELLO.TXT", "Decoded:  " + shown + " --> BIG.BIN",
                "Corrupt Jexo binary - CRC mismatchDecoded:  " + shown + " --> H", "Part#  1: " + shown + " --> W.TMP",
                "Part#  2: " + shown + " --> W.TMP", "File exists already: (HELLO.TXT)",
                "'name=' not found in =jbegin line. (=jbegin size=1 line=1)", "Unexpected eof in Jexo-encoded file",
                "Jexodecode failed (reason: 1)", "", "4 error(s) during decoding.",
                "1 file(s) with errors stored to disk"});
}
const std::string kSecondRunOut = harness::Banner() + Lines({"Complete multipart --> W.BIN", "Decoded multipart --> W.BIN"});

// Everything in `dir` but the input files themselves.
harness::Files Outputs(const std::string& dir) {
  harness::Files files = harness::Snapshot(dir);
  files.erase("post1.txt");
  files.erase("post2.txt");
  return files;
}

TEST(StandardInput, PipeGivesTheMessagesAndFilesOfAnOrdinaryFile) {
  harness::ScratchDir from_file, from_pipe;
  harness::Populate(from_file.path, {{"post1.txt", kFirstInput}, {"post2.txt", kSecondInput}});

  harness::RunResult f1 = harness::Run(from_file.path, {"post1.txt"});
  harness::RunResult p1 = harness::RunWithInput(from_pipe.path, {"-"}, kFirstInput);
  EXPECT_EQ(f1.out, FirstRunOut("post1.txt"));
  EXPECT_EQ(p1.out, FirstRunOut("-"));
  const harness::Files after_first = {{"HELLO.TXT", kHello},
                                      {"BIG.BIN", kBig},
                                      {"H", kHello},
                                      {"W.TMP", kW.substr(0, 700) + std::string(300, '\xFF')},
                                      {"W.DEC", "701,1000\r\n"},
                                      {"DECODE.TMP", ""}};
  EXPECT_EQ(Outputs(from_file.path), after_first);
  EXPECT_EQ(Outputs(from_pipe.path), after_first);

  // The multipart file carries over to the next run, from either kind of input.
  harness::RunResult f2 = harness::Run(from_file.path, {"post2.txt"});
  harness::RunResult p2 = harness::RunWithInput(from_pipe.path, {"-"}, kSecondInput);
  EXPECT_EQ(f2.out, kSecondRunOut);
  EXPECT_EQ(p2.out, kSecondRunOut);
  harness::Files after_second = after_first;
  after_second.erase("W.TMP");
  after_second.erase("W.DEC");
  after_second["W.BIN"] = kW;
  EXPECT_EQ(Outputs(from_file.path), after_second);
  EXPECT_EQ(Outputs(from_pipe.path), after_second);
  for (const harness::RunResult* r : {&f1, &p1, &f2, &p2}) {
    EXPECT_EQ(r->status, 0);
    EXPECT_EQ(r->err, "");
  }
}

// With "/a" the file named as a pattern adds its "Decode file:" line; beyond
// that the two outputs may differ only in the name shown in front of " --> ".
TEST(StandardInput, DebugOutputDiffersOnlyInTheNameShown) {
  harness::ScratchDir from_file, from_pipe;
  harness::Populate(from_file.path, {{"post1.txt", kFirstInput}});
  std::string f = harness::Run(from_file.path, {"post1.txt", "/a"}).out;
  std::string p = harness::RunWithInput(from_pipe.path, {"-", "/a"}, kFirstInput).out;

  const std::string decode_file = harness::Banner() + Lines({"Decode file: (post1.txt)"});
  ASSERT_EQ(f.compare(0, decode_file.size(), decode_file), 0);
  f = harness::Banner() + f.substr(decode_file.size());
  int shown = 0;
  for (size_t at = f.find(" post1.txt --> "); at != std::string::npos; at = f.find(" post1.txt --> ", at)) {
    f.replace(at, 15, " - --> ");
    ++shown;
  }
  EXPECT_EQ(shown, 5);  // three single files, two parts
  EXPECT_EQ(f.find("post1.txt"), std::string::npos);
  EXPECT_EQ(p, f);
  EXPECT_EQ(Outputs(from_pipe.path), Outputs(from_file.path));
}

// Standard input that cannot be read as a file fails as a sourcefile does.
TEST(StandardInput, ClosedOrDirectoryIsASourcefileThatCannotBeOpened) {
  harness::ScratchDir dir;
  struct Case {
    const char* redirect;
    const char* message;
  } cases[] = {
      {"<&-", "Cannot open sourcefile (-) [reason:9]"},
      {"< .", "Cannot open sourcefile (-) [reason:21]"},
  };
  for (const Case& c : cases) {
    std::string cmd = "cd '" + dir.path + "' && '" + harness::ProgramPath() + "' - " + c.redirect;
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << c.redirect;
    EXPECT_EQ(out, harness::Banner() + Lines({c.message, "", "1 error(s) during decoding."})) << c.redirect;
  }
  EXPECT_EQ(harness::Snapshot(dir.path), harness::Files{});
}

}  // namespace
