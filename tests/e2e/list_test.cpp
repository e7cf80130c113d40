// --list: the files in parts waiting in a folder, read without writing and
// without the folder's lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

namespace fs = std::filesystem;

const std::string kFF(1000, '\xFF');
const std::string kData(1000, 'd');
// The time every assembly file is given, and how the listing shows it.
constexpr time_t kPartTime = 1777777777;
const char kPartTimeText[] = "2026-05-03T03:09:37Z";

// A folder with a file in parts of each kind: two of three parts present,
// finished, a corrupt list, a list without its assembly file.
const harness::Files kFolder = {
    {"R.TMP", kData + kFF + kData}, {"R.DEC", "1001,2000\r\n"},
    {"DONE.DEC", ""},
    {"BAD.TMP", kFF}, {"BAD.DEC", "what\r\n"},
    {"LOST.DEC", "1,100\r\n"},
    {"notes.txt", "1,2\r\n"},
};

void SetPartTimes(const std::string& dir) {
  if (!fs::is_directory(dir)) return;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".TMP") continue;
    const timespec times[2] = {{kPartTime, 0}, {kPartTime, 0}};
    ::utimensat(AT_FDCWD, e.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
}

harness::RunResult ListIn(const harness::Files& files, const std::vector<std::string>& args) {
  harness::ScratchDir dir;
  harness::Populate(dir.path, files);
  SetPartTimes(dir.path);
  SetPartTimes(dir.path + "/in");
  harness::RunResult r = harness::Run(dir.path, args);
  EXPECT_EQ(harness::Snapshot(dir.path), harness::Expected(files, {})) << "a listing never writes";
  return r;
}

TEST(List, EveryKindOfWaitingFile) {
  harness::RunResult r = ListIn(kFolder, {"--list"});
  const std::string t = kPartTimeText;
  EXPECT_EQ(r.out, "BAD: 1000 of 1000 bytes, part list corrupt, last part " + t + "\n" +
                       "DONE: finished, every part arrived\n" + "LOST: no assembly file, missing 1-100\n" +
                       "R: 2000 of 3000 bytes, missing 1001-2000, last part " + t + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(List, JsonLines) {
  harness::RunResult r = ListIn({{"in/R.TMP", kData + kFF + kData}, {"in/R.DEC", "1001,2000\r\n"}, {"in/LOST.DEC", "1,100\r\n"}},
                                {"--list", "--json", "in"});
  const std::string t = kPartTimeText;
  EXPECT_EQ(r.out,
            "{\"dir\":\"in\",\"name\":\"LOST\",\"size\":null,\"present\":null,\"missing\":[[1,100]],\"finished\":false,"
            "\"corrupt\":false,\"last_part\":null}\n"
            "{\"dir\":\"in\",\"name\":\"R\",\"size\":3000,\"present\":2000,\"missing\":[[1001,2000]],\"finished\":false,"
            "\"corrupt\":false,\"last_part\":\"" + t + "\"}\n");
  EXPECT_EQ(r.status, 0);
}

TEST(List, SeveralFoldersAndAMissingOne) {
  harness::RunResult r = ListIn({{"R.DEC", ""}, {"in/Q.DEC", ""}}, {"--list", ".", "in", "nowhere"});
  EXPECT_EQ(r.out, "R: finished, every part arrived\nin/Q: finished, every part arrived\n");
  EXPECT_EQ(r.err, "jexodec: Cannot open the directory (nowhere) [reason:2]\n");
  EXPECT_EQ(r.status, 1);
}

// A list planted as a link is not followed: it is named on standard error,
// and the others are listed.
TEST(List, APlantedLinkIsNotFollowed) {
  harness::ScratchDir dir;
  harness::Populate(dir.path, {{"R.DEC", ""}, {"secret", "1,5\r\n"}});
  fs::create_symlink("secret", dir.path + "/S.DEC");
  harness::RunResult r = harness::Run(dir.path, {"--list"});
  EXPECT_EQ(r.out, "R: finished, every part arrived\n");
  EXPECT_EQ(r.err, "jexodec: Cannot read the part list (S.DEC) [reason:40]\n");
  EXPECT_EQ(r.status, 1);
}

// Beside a run that holds the folder's lock, the listing neither waits nor
// says that it would.
TEST(List, TakesNoLock) {
  harness::ScratchDir dir;
  harness::Populate(dir.path, {{"R.DEC", ""}});
  int fd = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  harness::RunResult r = harness::Run(dir.path, {"--list"});
  ::close(fd);
  EXPECT_EQ(r.out, "R: finished, every part arrived\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
