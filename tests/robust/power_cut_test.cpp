// A power cut right after the program ends: runs on a small ext4 file system
// on a loop device, whose image file is copied the moment the last run has
// ended. The copy holds what the disk would hold then, since every write the
// file system has made went to the image (through the page cache that the
// copy reads) and everything it has not yet made did not. Journal commits
// are put 60 s apart, and no data is written early for a replacing rename,
// so that only the program's own syncs bring anything to the image in time.
// The copy, repaired as after a reboot, must hold every file the runs
// reported decoded, and part-info lists that claim nothing the assembly does
// not hold.
//
// Needs root and loop mounts; skipped where either is missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/jexo_encoder.h"
#include "support/part_list.h"
#include "support/spawn.h"

namespace {

using harness::Files;

// The exit status of a shell command, its output dropped.
int Sh(const std::string& cmd) {
  int status = std::system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file system image mounted at `point` until the end of the scope.
struct Mount {
  Mount(const std::string& image, const std::string& point_, const std::string& options) : point(point_) {
    ::mkdir(point.c_str(), 0755);
    mounted = Sh("mount -o loop," + options + " '" + image + "' '" + point + "'") == 0;
  }
  ~Mount() { Unmount(); }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  // The loop device goes with the mount (mount sets it to clear itself).
  void Unmount() {
    if (mounted && Sh("umount '" + point + "'") != 0) Sh("umount -l '" + point + "'");
    mounted = false;
  }
  std::string point;
  bool mounted = false;
};

const std::string kX = testenc::RandomBytes(300000, 91);
const std::string kY = testenc::RandomBytes(5000, 92);
const std::string kZ = testenc::RandomBytes(50000, 93);
const std::string kM = testenc::RandomBytes(4 * 65536, 94);  // four parts; one never comes
const std::string kN = testenc::RandomBytes(100000, 95);     // two parts

std::string Part(const char* name, const std::string& data, int part, int parts) {
  int64_t size = static_cast<int64_t>(data.size());
  return testenc::EncodePart(name, data, part, size * (part - 1) / parts + 1, size * part / parts);
}

// Small files S000.BIN to S199.BIN, more than three batches: one synced
// while the next fills, one named meanwhile.
const std::vector<std::string> kSmall = [] {
  std::vector<std::string> v;
  for (uint32_t k = 0; k < 200; ++k) v.push_back(testenc::RandomBytes(300 + k, 100 + k));
  return v;
}();
std::string SmallName(size_t k) { return "S" + std::to_string(1000 + k).substr(1) + ".BIN"; }
std::string SmallFiles() {
  std::string msg;
  for (size_t k = 0; k < kSmall.size(); ++k) msg += testenc::EncodeFile(SmallName(k), kSmall[k]);
  return msg;
}

// Small files in parts Q00.BIN to Q79.BIN, two parts each: the first parts
// of all, then the second parts, so that more are begun than wait together.
const std::vector<std::string> kSmallInParts = [] {
  std::vector<std::string> v;
  for (uint32_t k = 0; k < 80; ++k) v.push_back(testenc::RandomBytes(400 + k, 300 + k));
  return v;
}();
std::string SmallInPartsName(size_t k) { return "Q" + std::to_string(100 + k).substr(1) + ".BIN"; }
std::string SmallFilesInParts() {
  std::string msg;
  for (int part = 1; part <= 2; ++part)
    for (size_t k = 0; k < kSmallInParts.size(); ++k)
      msg += Part(SmallInPartsName(k).c_str(), kSmallInParts[k], part, 2);
  return msg;
}

// The sourcefiles of the two runs, in order.
const std::vector<std::pair<std::string, std::string>> kRuns = {
    {"a.txt", testenc::EncodeFile("x.bin", kX) + testenc::EncodeFile("y.bin", kY) + SmallFiles() +
                  Part("m.bin", kM, 1, 4) + Part("m.bin", kM, 3, 4)},
    {"b.txt", Part("m.bin", kM, 2, 4) + Part("n.bin", kN, 1, 2) + Part("n.bin", kN, 2, 2) +
                  testenc::EncodeFile("z.bin", kZ) + SmallFilesInParts()},
};
const std::map<std::string, const std::string*> kData = [] {
  std::map<std::string, const std::string*> m = {
      {"X.BIN", &kX}, {"Y.BIN", &kY}, {"Z.BIN", &kZ}, {"M.BIN", &kM}, {"N.BIN", &kN}};
  for (size_t k = 0; k < kSmall.size(); ++k) m[SmallName(k)] = &kSmall[k];
  for (size_t k = 0; k < kSmallInParts.size(); ++k) m[SmallInPartsName(k)] = &kSmallInParts[k];
  return m;
}();

// The names that `out` reports decoded, single files and files in parts.
std::vector<std::string> Decoded(const std::string& out) {
  std::vector<std::string> names;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find("\r\n", at);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    size_t arrow = line.find(" --> ");
    if (line.rfind("Decoded", 0) == 0 && arrow != std::string::npos) names.push_back(line.substr(arrow + 5));
    at = end + 2;
  }
  return names;
}

// What the cut lost of what it must not: a reported file not there as it
// was decoded, a list that is no list or claims bytes the assembly lacks.
std::vector<std::string> Losses(const Files& files, const std::vector<std::string>& decoded) {
  std::vector<std::string> lost;
  for (const std::string& name : decoded) {
    auto it = files.find(name);
    if (it == files.end() || !kData.count(name) || it->second != *kData.at(name))
      lost.push_back(name + " reported decoded, but " +
                     (it == files.end() ? "missing" : std::to_string(it->second.size()) + " bytes, not its own"));
  }
  for (const auto& [name, list] : files) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".DEC") != 0) continue;
    std::string stem = name.substr(0, name.size() - 4);
    const std::string& data = *kData.at(stem + ".BIN");
    harness::Ranges missing;
    if (!harness::ParseList(list, static_cast<int64_t>(data.size()), &missing)) {
      lost.push_back(name + " is no list: " + std::to_string(list.size()) + " bytes");
      continue;
    }
    auto assembly = files.find(stem + ".TMP");
    bool claims = missing != harness::Ranges{{1, static_cast<int64_t>(data.size())}};
    if (assembly == files.end() ? claims : !harness::AssemblyAgreesWithList(assembly->second, list, data))
      lost.push_back(name + " marks as received bytes that " + stem + ".TMP does not hold");
  }
  return lost;
}

class PowerCut : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "loop mounts need root";
  }

  // Runs both runs with JEXODEC_SYNC=`sync` on a fresh file system, cuts
  // the power after the last, and returns what the disk holds then.
  Files RunAndCut(const char* sync, std::vector<std::string>* decoded) {
    const std::string image = work_.path + "/disk.img";
    const std::string cut = work_.path + "/cut.img";
    harness::MakeSparseFile(image, 64 << 20);
    if (Sh("mkfs.ext4 -q -F '" + image + "' || /sbin/mkfs.ext4 -q -F '" + image + "'") != 0) {
      skip_ = "mkfs.ext4 failed";
      return {};
    }
    Mount live(image, work_.path + "/live", "commit=60,noauto_da_alloc");
    if (!live.mounted) {
      skip_ = "loop mounts are not available here";
      return {};
    }
    const std::string dir = live.point + "/out";
    ::mkdir(dir.c_str(), 0755);
    for (const auto& [source, content] : kRuns) harness::WriteFile(dir + "/" + source, content);
    // What was there before the runs is on disk.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ::syncfs(fd);
    ::close(fd);
    for (const auto& [source, content] : kRuns) {
      // Files wait until batches fill, as in a fast run.
      harness::RunResult r = harness::RunWithin(
          {dir, {source}, {std::string("JEXODEC_SYNC=") + sync, "JEXODEC_TEST_BATCH_WAIT_MS=60000"}}, 60);
      EXPECT_EQ(r.status, 0) << r.out;
      for (const std::string& name : Decoded(r.out)) decoded->push_back(name);
    }
    EXPECT_EQ(Sh("cp --sparse=always '" + image + "' '" + cut + "'"), 0);
    live.Unmount();
    // The journal replayed, as the mount after a reboot would.
    EXPECT_LT(Sh("e2fsck -fy '" + cut + "'"), 4);
    Mount seen(cut, work_.path + "/seen", "ro");
    EXPECT_TRUE(seen.mounted);
    return harness::Snapshot(seen.point + "/out");
  }

  harness::ScratchDir work_;  // removed after every mount in it is gone
  std::string skip_;
};

TEST_F(PowerCut, LosesNothingReportedWhenSynced) {
  std::vector<std::string> decoded;
  Files files = RunAndCut("1", &decoded);
  if (!skip_.empty()) GTEST_SKIP() << skip_;
  std::vector<std::string> want = {"X.BIN", "Y.BIN"};
  for (size_t k = 0; k < kSmall.size(); ++k) want.push_back(SmallName(k));
  want.insert(want.end(), {"N.BIN", "Z.BIN"});
  for (size_t k = 0; k < kSmallInParts.size(); ++k) want.push_back(SmallInPartsName(k));
  EXPECT_EQ(decoded, want);
  std::string all;
  for (const std::string& loss : Losses(files, decoded)) all += loss + "\n";
  EXPECT_EQ(all, "");
}

// Without syncs the cut may take anything; this only shows that the
// simulation cuts at all.
TEST_F(PowerCut, UnsyncedRunsShowWhatACutTakes) {
  std::vector<std::string> decoded;
  Files files = RunAndCut("0", &decoded);
  if (!skip_.empty()) GTEST_SKIP() << skip_;
  std::vector<std::string> lost = Losses(files, decoded);
  std::printf("without syncs the cut took %zu of what was reported:\n", lost.size());
  for (const std::string& loss : lost) std::printf("  %s\n", loss.c_str());
}

}  // namespace
