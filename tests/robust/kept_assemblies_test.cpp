// Assembly files kept open between the parts of their files while a run
// holds the folder's lock: what another run does between two of this run's
// lock periods is met at the next part as if nothing had been kept, and more
// files in parts at once than are kept open still complete byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"
#include "support/jexo_encoder.h"
#include "support/spawn.h"

namespace {

using harness::Files;
using harness::Lines;

const std::string kW = testenc::RandomBytes(1000, 91);
const std::string kPart1 = testenc::EncodePart("w.bin", kW, 1, 1, 400);
const std::string kPart2 = testenc::EncodePart("w.bin", kW, 2, 401, 1000);

std::string Ff(size_t n) { return std::string(n, '\xFF'); }

// Waits until `path` holds `want`, for at most ten seconds.
bool WaitForContent(const std::string& path, const std::string& want) {
  for (int i = 0; i < 1000; ++i) {
    if (harness::ReadFile(path) == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Waits until the file `path` holds `text` somewhere, for at most ten seconds.
bool WaitForText(const std::string& path, const std::string& text) {
  for (int i = 0; i < 1000; ++i) {
    if (harness::ReadFile(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The run started on the FIFO `feed` in `dir`, opened here for writing.
struct FeedRun {
  harness::Started run;
  int feed = -1;
};

FeedRun StartOnFeed(const std::string& dir, const std::string& scratch) {
  FeedRun r;
  r.run = harness::Start({dir, {"./feed"}, {}}, scratch);
  r.feed = ::open((dir + "/feed").c_str(), O_WRONLY | O_CLOEXEC);
  return r;
}

bool Feed(int fd, const std::string& text) { return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()); }

// What another run leaves changed in the folder while the first waits on its
// feed between part 1 and part 2 of W.BIN, and what the first then does.
struct Meanwhile {
  const char* name;
  std::vector<std::string> removed;
  Files written;
  std::string out;  // behind part 1's line
  Files left;       // beside the feed
};

const Meanwhile kMeanwhile[] = {
    // The assembly is gone: part 2 starts it afresh.
    {"AssemblyRemoved",
     {"W.TMP"},
     {},
     Lines({"Part#  2: ./feed --> ./W.TMP"}),
     {{"W.DEC", "1,400\r\n"}, {"W.TMP", Ff(400) + kW.substr(400)}}},
    // Another file of another size took its place: a size mismatch, and
    // that file stays as it is.
    {"AssemblyReplaced",
     {"W.TMP"},
     {{"W.TMP", "short"}},
     Lines({"Size mismatch on target multipart file !(act:5, new:1000) (./W.TMP)", "", "1 error(s) during decoding."}),
     {{"W.DEC", "401,1000\r\n"}, {"W.TMP", "short"}}},
    // The list now marks the file finished: its part is a duplicate, and the
    // assembly is left alone.
    {"ListEmptied",
     {},
     {{"W.DEC", ""}},
     Lines({"Part#  2 duplicate for finished ./W.BIN "}),
     {{"W.DEC", ""}, {"W.TMP", kW.substr(0, 400) + Ff(600)}}},
};

class BetweenLockPeriods : public testing::TestWithParam<Meanwhile> {};

TEST_P(BetweenLockPeriods, TheNextPartMeetsWhatIsOnDisk) {
  const Meanwhile& m = GetParam();
  harness::ScratchDir dir;
  harness::ScratchDir scratch;
  harness::Populate(dir.path, {{"feed", "<fifo>"}});
  FeedRun r = StartOnFeed(dir.path, scratch.path);
  ASSERT_GE(r.feed, 0);
  ASSERT_TRUE(Feed(r.feed, kPart1));
  // Waiting for more input, the run writes its list and lets the lock go;
  // the lock taken here then stands for another run's.
  ASSERT_TRUE(WaitForContent(dir.path + "/W.DEC", "401,1000\r\n"));
  int lock = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  for (const std::string& name : m.removed) ::unlink((dir.path + "/" + name).c_str());
  harness::Populate(dir.path, m.written);
  ::close(lock);
  ASSERT_TRUE(Feed(r.feed, kPart2));
  ::close(r.feed);
  harness::RunResult result = harness::Finish(r.run, 30);
  EXPECT_EQ(result.out, harness::Banner() + Lines({"Part#  1: ./feed --> ./W.TMP"}) + m.out);
  Files left = m.left;
  left["feed"] = "<fifo>";
  EXPECT_EQ(harness::Snapshot(dir.path), left);
}

INSTANTIATE_TEST_SUITE_P(Changes, BetweenLockPeriods, testing::ValuesIn(kMeanwhile),
                         [](const testing::TestParamInfo<Meanwhile>& i) { return std::string(i.param.name); });

// The descriptors of `pid` open on the assembly files (NAME.TMP) in `dir`,
// found by their inodes: one made without a name shows none in /proc.
int OpenAssemblyFiles(pid_t pid, const std::string& dir) {
  std::set<ino_t> assemblies;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    struct stat st;
    if (e.path().extension() == ".TMP" && ::stat(e.path().c_str(), &st) == 0) assemblies.insert(st.st_ino);
  }
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(fds)) {
    struct stat st;
    if (::stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && assemblies.count(st.st_ino)) n++;
  }
  return n;
}

// Twenty files in three parts each, their parts taken in turn (every first
// part, every second, every third): more files at once than the run keeps
// open, so each part meets an assembly closed to make room and opens it
// again. Every file completes, and the run never holds all twenty open.
TEST(KeptAssemblies, MoreFilesInPartsThanAreKeptOpen) {
  constexpr int kFiles = 20;
  std::vector<std::string> data, names;
  for (int f = 0; f < kFiles; ++f) {
    data.push_back(testenc::RandomBytes(300, 100 + f));
    names.push_back("F" + std::to_string(10 + f));
  }
  std::string first_two, last, out;
  Files left = {{"feed", "<fifo>"}};
  for (int part = 1; part <= 3; ++part) {
    for (int f = 0; f < kFiles; ++f) {
      const std::string p = testenc::EncodePart(names[f] + ".bin", data[f], part, 100 * part - 99, 100 * part);
      (part < 3 ? first_two : last) += p;
      if (part < 3) {
        out += Lines({"Part#  " + std::to_string(part) + ": ./feed --> ./" + names[f] + ".TMP"});
      } else {
        out += Lines({"Complete multipart --> ./" + names[f] + ".BIN", "Decoded multipart --> ./" + names[f] + ".BIN"});
        left[names[f] + ".BIN"] = data[f];
      }
    }
  }
  harness::ScratchDir dir;
  harness::ScratchDir scratch;
  harness::Populate(dir.path, {{"feed", "<fifo>"}});
  FeedRun r = StartOnFeed(dir.path, scratch.path);
  ASSERT_GE(r.feed, 0);
  // Behind the second parts, the first third part's trigger and part lines:
  // the run waits inside that part, the lock and its open files held.
  const size_t data_at = last.find('\n', last.find('\n') + 1) + 1;
  ASSERT_TRUE(Feed(r.feed, first_two + last.substr(0, data_at)));
  ASSERT_TRUE(WaitForText(r.run.out_path, "Part#  2: ./feed --> ./" + names.back() + ".TMP"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int open_assemblies = OpenAssemblyFiles(r.run.pid, dir.path);
  EXPECT_GT(open_assemblies, 0);
  EXPECT_LT(open_assemblies, kFiles);
  ASSERT_TRUE(Feed(r.feed, last.substr(data_at)));
  ::close(r.feed);
  harness::RunResult result = harness::Finish(r.run, 30);
  EXPECT_EQ(result.out, harness::Banner() + out);
  EXPECT_EQ(harness::Snapshot(dir.path), left);
}

}  // namespace
