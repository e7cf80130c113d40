// Links and special files planted at the names the decoder keeps in its
// output directory: nothing outside it is read or changed, no run hangs, and
// the open is refused with the message of that open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/harness.h"
#include "support/jexo_encoder.h"
#include "support/spawn.h"

namespace {

using harness::Lines;

const std::string kData = testenc::RandomBytes(3000, 61);
const std::string kVictim = "precious, outside the output directory\n";
const std::string kSingle = testenc::EncodeFile("w.bin", kData);
const std::string kPart1 = testenc::EncodePart("w.bin", kData, 1, 1, 1000);
const std::string kFf = std::string(3000, '\xFF');

enum class Plant { kLinkToVictim, kDanglingLink, kHardLink, kFifo };

struct Case {
  const char* name;
  Plant plant;
  const char* at;          // the planted name, in the output directory
  const std::string* msg;  // the message in the sourcefile
  harness::Files before;   // further files of the output directory
  std::string out;         // expected after the banner
  harness::Files changed = {};  // what the run may write: its own regular files
};

// The part is written into the assembly before its list is narrowed.
const harness::Files kPartWritten = {{"out/W.TMP", kData.substr(0, 1000) + std::string(2000, '\xFF')}};
const std::string kOneError = Lines({"", "1 error(s) during decoding."});
std::string Refused(const std::string& line) { return Lines({line}) + kOneError; }

// The errno of each refusal: ELOOP for a link, EMLINK for a second link, and
// EINVAL for a FIFO (ENXIO when it is opened for writing alone).
const Case kCases[] = {
    {"DecodeTmpLink", Plant::kLinkToVictim, "DECODE.TMP", &kSingle, {}, Refused("AutoDecode: Cannot create DesFile (out/DECODE.TMP)")},
    {"DecodeTmpDangling", Plant::kDanglingLink, "DECODE.TMP", &kSingle, {}, Refused("AutoDecode: Cannot create DesFile (out/DECODE.TMP)")},
    {"DecodeTmpHardLink", Plant::kHardLink, "DECODE.TMP", &kSingle, {}, Refused("AutoDecode: Cannot create DesFile (out/DECODE.TMP)")},
    {"DecodeTmpFifo", Plant::kFifo, "DECODE.TMP", &kSingle, {}, Refused("AutoDecode: Cannot create DesFile (out/DECODE.TMP)")},
    {"AssemblyLink", Plant::kLinkToVictim, "W.TMP", &kPart1, {}, Refused("Cannot open the assembly file (out/W.TMP) [reason:40]")},
    {"AssemblyDangling", Plant::kDanglingLink, "W.TMP", &kPart1, {}, Refused("Cannot open the assembly file (out/W.TMP) [reason:40]")},
    {"AssemblyHardLink", Plant::kHardLink, "W.TMP", &kPart1, {}, Refused("Cannot open the assembly file (out/W.TMP) [reason:31]")},
    {"AssemblyFifo", Plant::kFifo, "W.TMP", &kPart1, {}, Refused("Cannot open the assembly file (out/W.TMP) [reason:22]")},
    {"PartInfoLink", Plant::kLinkToVictim, "W.DEC", &kPart1, {}, Refused("Cannot open part-info file (out/W.DEC) [reason:40]")},
    {"PartInfoDangling", Plant::kDanglingLink, "W.DEC", &kPart1, {}, Refused("Cannot open part-info file (out/W.DEC) [reason:40]")},
    {"PartInfoHardLink", Plant::kHardLink, "W.DEC", &kPart1, {}, Refused("Cannot open part-info file (out/W.DEC) [reason:31]")},
    {"PartInfoFifo", Plant::kFifo, "W.DEC", &kPart1, {}, Refused("Cannot open part-info file (out/W.DEC) [reason:22]")},
    // NAME.DES when a new assembly writes its first list...
    {"NewListLink", Plant::kLinkToVictim, "W.DES", &kPart1, {}, Refused("Cannot create part-info-file (out/W.DEC)")},
    {"NewListDangling", Plant::kDanglingLink, "W.DES", &kPart1, {}, Refused("Cannot create part-info-file (out/W.DEC)")},
    {"NewListHardLink", Plant::kHardLink, "W.DES", &kPart1, {}, Refused("Cannot create part-info-file (out/W.DEC)")},
    {"NewListFifo", Plant::kFifo, "W.DES", &kPart1, {}, Refused("Cannot create part-info-file (out/W.DEC)")},
    // ...and when a part narrows the list of an assembly in progress.
    {"UpdateLink", Plant::kLinkToVictim, "W.DES", &kPart1, {{"W.DEC", "1,3000\r\n"}, {"W.TMP", kFf}},
     Refused("AddPart: Cannot create temporary part file (out/W.DES) [reason: 40]"),
     kPartWritten},
    {"UpdateDangling", Plant::kDanglingLink, "W.DES", &kPart1, {{"W.DEC", "1,3000\r\n"}, {"W.TMP", kFf}},
     Refused("AddPart: Cannot create temporary part file (out/W.DES) [reason: 40]"),
     kPartWritten},
    {"UpdateHardLink", Plant::kHardLink, "W.DES", &kPart1, {{"W.DEC", "1,3000\r\n"}, {"W.TMP", kFf}},
     Refused("AddPart: Cannot create temporary part file (out/W.DES) [reason: 31]"),
     kPartWritten},
    {"UpdateFifo", Plant::kFifo, "W.DES", &kPart1, {{"W.DEC", "1,3000\r\n"}, {"W.TMP", kFf}},
     Refused("AddPart: Cannot create temporary part file (out/W.DES) [reason: 6]"),
     kPartWritten},
    // The final name: the move never replaces it, a link included.
    {"TargetLink", Plant::kLinkToVictim, "W.BIN", &kSingle, {}, Refused("File exists already: (out/W.BIN)"),
     {{"out/DECODE.TMP", kData}}},
    {"TargetDangling", Plant::kDanglingLink, "W.BIN", &kSingle, {}, Refused("File exists already: (out/W.BIN)"),
     {{"out/DECODE.TMP", kData}}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Planted : public testing::TestWithParam<Case> {};

TEST_P(Planted, NothingOutsideIsTouchedAndTheOpenIsRefused) {
  const Case& c = GetParam();
  harness::ScratchDir dir;
  harness::Files before = c.before;
  before["a.txt"] = *c.msg;
  harness::Populate(dir.path, {{"out/", ""}, {"victim", kVictim}});
  for (auto& [name, content] : before) harness::WriteFile(dir.path + "/out/" + name, content);
  const std::string at = dir.path + "/out/" + c.at;
  switch (c.plant) {
    case Plant::kLinkToVictim: ASSERT_EQ(::symlink("../victim", at.c_str()), 0); break;
    case Plant::kDanglingLink: ASSERT_EQ(::symlink("../created", at.c_str()), 0); break;
    case Plant::kHardLink: ASSERT_EQ(::link((dir.path + "/victim").c_str(), at.c_str()), 0); break;
    case Plant::kFifo: ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); break;
  }
  harness::Files planted = harness::Snapshot(dir.path);

  harness::RunResult r = harness::RunWithin({dir.path, {"out/a.txt"}, {}}, 20);
  ASSERT_NE(r.status, harness::kHung);
  EXPECT_EQ(r.out, harness::Banner() + c.out);
  EXPECT_EQ(r.err, "");
  // Nothing changed, nothing new: the victim, the planted name and the
  // output directory are as they were (the dangling link still dangles).
  for (const auto& [name, content] : c.changed) planted[name] = content;
  EXPECT_EQ(harness::Snapshot(dir.path), planted);
  struct stat st;
  EXPECT_NE(::lstat((dir.path + "/created").c_str(), &st), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, Planted, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
