// A drop box: an output directory that its user may write but not list
// (mode 0733, owned by root). Such a directory can be neither locked nor
// synced, so nothing is decoded into it: each encoded file is refused with a
// message and a counted error, and the directory is left as it was. Writing
// to standard output needs neither, and works as anywhere. Run as root,
// each case switches to an unprivileged user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/harness.h"
#include "support/jexo_encoder.h"
#include "support/spawn.h"

namespace {

using harness::Files;
using harness::Lines;

constexpr int kNobody = 65534;

const std::string kW = testenc::RandomBytes(3000, 91);
const std::string kR = testenc::RandomBytes(2000, 92);
const std::string kSingle = testenc::EncodeFile("w.bin", kW);
const std::string kBoth = kSingle + testenc::EncodePart("r.bin", kR, 1, 1, 1000);
const std::string kRefusedW = "Cannot lock the output directory, it may not be listed: (box/W.BIN)";
const std::string kRefusedR = "Cannot lock the output directory, it may not be listed: (box/R.BIN)";

struct DropBoxCase {
  const char* name;
  Files inputs;  // besides box/, the drop box, and open/, writable by all
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string out;
  std::string err;
  int status;
  Files created;
  std::string cwd = "";    // below the test directory
  std::string input = "";  // standard input
};

void PrintTo(const DropBoxCase& c, std::ostream* os) { *os << c.name; }

const DropBoxCase kCases[] = {
    // A file in the drop box decodes into it: a single file and a part,
    // each refused; nothing is made there, not even DECODE.TMP.
    {"NamedFileInIt",
     {{"box/a.txt", kBoth}},
     {"box/a.txt"},
     {},
     harness::Banner() + Lines({kRefusedW, kRefusedR, "", "2 error(s) during decoding."}),
     "",
     0,
     {}},
    // The refusal is an error to --strict, and -o leads there as well.
    {"OutputDirStrict",
     {{"a.txt", kBoth}},
     {"--strict", "-o", "box", "a.txt"},
     {},
     harness::Banner() + Lines({kRefusedW, kRefusedR, "", "2 error(s) during decoding."}),
     "jexodec: " + kRefusedW + "\njexodec: " + kRefusedR + "\n",
     1,
     {}},
    // Without syncing, the lock is still wanting.
    {"WithoutSync",
     {{"box/a.txt", kSingle}},
     {"box/a.txt"},
     {"JEXODEC_SYNC=0"},
     harness::Banner() + Lines({kRefusedW, "", "1 error(s) during decoding."}),
     "",
     0,
     {}},
    // Standard input decodes into the current directory, here the drop box.
    {"StandardInputInIt",
     {},
     {"-"},
     {},
     harness::Banner() + Lines({"Cannot lock the output directory, it may not be listed: (W.BIN)", "",
                                "1 error(s) during decoding."}),
     "",
     0,
     {},
     "box",
     kSingle},
    // Only the drop box is refused: the next operand decodes into its own
    // directory.
    {"OtherOperandDecodes",
     {{"box/a.txt", kSingle}, {"open/b.txt", kSingle}},
     {"--", "box/a.txt", "open/b.txt"},
     {},
     harness::Banner() + Lines({kRefusedW, "Decoded:  open/b.txt --> open/W.BIN", "", "1 error(s) during decoding."}),
     "",
     0,
     {{"open/W.BIN", kW}}},
    // -c writes nothing into the directory and takes no lock.
    {"ToStandardOutput",
     {{"box/a.txt", kSingle}},
     {"-c", "box/a.txt"},
     {},
     kW,
     harness::Banner() + Lines({"Decoded:  box/a.txt --> - (box/W.BIN)"}),
     0,
     {}},
    // --list takes no lock either; it cannot read the names.
    {"List", {}, {"--list", "box"}, {}, "", "jexodec: Cannot read the directory (box) [reason:13]\n", 1, {}},
};

class DropBox : public testing::TestWithParam<DropBoxCase> {};

TEST_P(DropBox, NothingIsDecodedIntoIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make the drop box and switch to another user";
  const DropBoxCase& c = GetParam();
  harness::ScratchDir dir;
  harness::Populate(dir.path, c.inputs);
  harness::Populate(dir.path, {{"box/", ""}, {"open/", ""}});
  ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir.path + "/open").c_str(), 0777), 0);
  ASSERT_EQ(::chmod((dir.path + "/box").c_str(), 0733), 0);
  harness::ScratchDir scratch;
  std::string input;
  if (!c.input.empty()) {
    input = scratch.path + "/stdin";
    harness::WriteFile(input, c.input);
  }
  harness::RunPlan probe{dir.path, {"--version"}, {}, kNobody};
  if (harness::Finish(harness::Start(probe, scratch.path), 30).status == 126) {
    GTEST_SKIP() << "the temporary directory cannot be entered by user " << kNobody;
  }
  harness::RunPlan plan{dir.path + (c.cwd.empty() ? "" : "/" + c.cwd), c.args, c.env, kNobody};
  harness::RunResult r = harness::Finish(harness::Start(plan, scratch.path, input), 30);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
  Files inputs = c.inputs;
  inputs["box/"] = "";
  inputs["open/"] = "";
  EXPECT_EQ(harness::Snapshot(dir.path), harness::Expected(inputs, c.created));
}

INSTANTIATE_TEST_SUITE_P(Cases, DropBox, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DropBoxCase>& i) { return std::string(i.param.name); });

}  // namespace
