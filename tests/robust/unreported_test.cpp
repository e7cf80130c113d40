// Failures that once went without a word: a sync or close of what the run
// wrote, a directory entry that cannot be read, and a wait for another run's
// lock. Each is reported, and no success line follows a failed write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/fault.h"
#include "support/harness.h"
#include "support/jexo_encoder.h"
#include "support/spawn.h"

namespace {

using harness::Files;
using harness::Lines;

const std::string kW = testenc::RandomBytes(5000, 81);
const std::string kSingle = testenc::EncodeFile("w.bin", kW);
const std::string kParts = testenc::EncodePart("w.bin", kW, 1, 1, 2000) + testenc::EncodePart("w.bin", kW, 2, 2001, 5000);
const std::string kFirstPart = testenc::EncodePart("w.bin", kW, 1, 1, 2000);
const std::string kOneError = Lines({"", "1 error(s) during decoding."});
const harness::Files kStaleDes = {{"W.DES", "left by a killed run"}};

// Where in a run's calls the fault goes: the `nth` call named `call` counted
// back from the last call named `before` (1 = the last one before it), or
// from the first call when `before` is empty (then 1 = the first).
struct Case {
  const char* name;
  std::string message;
  const char* call;
  const char* before;
  int nth;
  int err;
  std::string out;  // after the banner
  Files left;       // besides the message
  Files present = {};  // before the run, besides the message
};

const Case kCases[] = {
    // A small file, decoded without a name: synced, then linked to its name;
    // when its sync fails it becomes DECODE.TMP instead.
    {"UnnamedSyncFails", kSingle, "fdatasync", "linkat", 1, EIO,
     Lines({"Error in writing decoded file (code=5)", "Jexodecode failed (reason: 3)"}) + kOneError,
     {{"DECODE.TMP", kW}}},
    // DECODE.TMP, where a failed decode left one: emptied, synced, then
    // closed, then renamed.
    {"DecodeTmpSyncFails", kSingle, "fdatasync", "renameat2", 1, EIO,
     Lines({"Error in writing decoded file (code=5)", "Jexodecode failed (reason: 3)"}) + kOneError,
     {{"DECODE.TMP", kW}}, {{"DECODE.TMP", "left by a failed decode"}}},
    {"DecodeTmpCloseFails", kSingle, "close", "renameat2", 1, EDQUOT,
     Lines({"Error in writing decoded file (code=122)", "Jexodecode failed (reason: 3)"}) + kOneError,
     {{"DECODE.TMP", kW}}, {{"DECODE.TMP", "left by a failed decode"}}},
    // The directory, synced once the new name is in place and before the
    // line that tells of it.
    {"DirectorySyncFails", kSingle, "fsync", "", 1, EIO,
     Lines({"Cannot sync the output directory (W.BIN) [reason:5]"}) + kOneError,
     {{"W.BIN", kW}}},
    // An assembly made on disk from its first part (an earlier run's W.DES
    // stands there, which the batch leaves alone). Its first list, synced
    // before the assembly is named.
    {"NewListSyncFails", kFirstPart, "fdatasync", "", 1, EIO,
     Lines({"Cannot create part-info-file (W.DEC)"}) + kOneError,
     {}, kStaleDes},
    // The filled assembly file, synced before it gets its name: it never
    // shows short, and the list stays with the whole range.
    {"FilledAssemblySyncFails", kFirstPart, "fdatasync", "linkat", 1, EIO,
     Lines({"Could not create the target file (disk full?)"}) + kOneError,
     {{"W.DEC", "1,5000\r\n"}}, kStaleDes},
    // The list of the part received, written at the end of the run:
    // the assembly's sync and the list's close fail, and the old list stays.
    // W.DES is left as a failed update leaves it, for the next one to rewrite.
    {"AssemblySyncBeforeTheListFails", kFirstPart, "fdatasync", "renameat2", 2, EIO,
     Lines({"Part#  1: a.txt --> W.TMP", "AddPart: Cannot write temporary part file (W.DES) [reason: 5]"}) + kOneError,
     {{"W.DEC", "1,5000\r\n"}, {"W.DES", ""}, {"W.TMP", kW.substr(0, 2000) + std::string(3000, '\xFF')}}, kStaleDes},
    {"ListCloseFails", kFirstPart, "close", "renameat2", 1, EIO,
     Lines({"Part#  1: a.txt --> W.TMP", "AddPart: Cannot write temporary part file (W.DES) [reason: 5]"}) + kOneError,
     {{"W.DEC", "1,5000\r\n"}, {"W.DES", "2001,5000\r\n"}, {"W.TMP", kW.substr(0, 2000) + std::string(3000, '\xFF')}},
     kStaleDes},
    // The assembled file, synced before its final name: it keeps its
    // temporary name and its list.
    {"AssembledSyncFails", kParts, "fdatasync", "renameat2", 1, EIO,
     Lines({"Part#  1: a.txt --> W.TMP", "Complete multipart --> W.BIN", "Cannot write a part (fdatasync failed) [reason:5]"}) +
         kOneError,
     {{"W.DEC", "2001,5000\r\n"}, {"W.TMP", kW}}, kStaleDes},
    // An assembly of the batch: nothing of it on disk until the batch is
    // written out at the end of the run. Its sync fails: it gets its list
    // as it was made, the whole file missing, and its name.
    {"BatchedAssemblySyncFails", kFirstPart, "fdatasync", "linkat", 2, EIO,
     Lines({"Part#  1: a.txt --> W.TMP", "AddPart: Cannot write temporary part file (W.DES) [reason: 5]"}) + kOneError,
     {{"W.DEC", "1,5000\r\n"}, {"W.TMP", kW.substr(0, 2000) + std::string(3000, '\xFF')}}},
    // Its list's sync fails: no list, so no assembly file either.
    {"BatchedListSyncFails", kFirstPart, "fdatasync", "linkat", 1, EIO,
     Lines({"Part#  1: a.txt --> W.TMP", "AddPart: Cannot write temporary part file (W.DES) [reason: 5]"}) + kOneError,
     {}},
    // The directory's sync behind the list: the list is taken away again.
    {"BatchedListDirectorySyncFails", kFirstPart, "fsync", "linkat", 1, EIO,
     Lines({"Part#  1: a.txt --> W.TMP", "AddPart: Cannot replace part-info file (W.DEC) [reason: 5]"}) + kOneError,
     {}},
    // Assembled in the batch, its sync fails: it keeps its temporary name
    // and the list it was made with.
    {"BatchedAssembledSyncFails", kParts, "fdatasync", "linkat", 1, EIO,
     Lines({"Part#  1: a.txt --> W.TMP", "Complete multipart --> W.BIN",
            "Cannot write a part (fdatasync failed) [reason:5]"}) +
         kOneError,
     {{"W.DEC", "1,5000\r\n"}, {"W.TMP", kW}}},
    // The entry of the input file itself cannot be read.
    {"DirectoryEntryUnreadable", kSingle, "stat", "", 1, EIO,
     Lines({"Cannot read directory entry (a.txt) [reason:5]"}) + kOneError,
     {}},
};

class Unreported : public testing::TestWithParam<Case> {};

TEST_P(Unreported, IsReportedAndNoSuccessLineFollows) {
  const Case& c = GetParam();
  Files before = c.present;
  before["a.txt"] = c.message;
  harness::ScratchDir clean;
  harness::Populate(clean.path, before);
  const std::vector<std::string> calls = harness::CountCalls(clean.path, {"a.txt"});
  size_t end = calls.size();
  if (*c.before) {
    while (end > 0 && calls[end - 1] != c.before) --end;
    ASSERT_GT(end, 0u) << "no " << c.before;
    --end;
  }
  harness::Fault f;
  f.err = c.err;
  int seen = 0;
  if (*c.before) {
    for (size_t i = end; i-- > 0 && f.at == 0;)
      if (calls[i] == c.call && ++seen == c.nth) f.at = static_cast<long>(i + 1);
  } else {
    for (size_t i = 0; i < end && f.at == 0; ++i)
      if (calls[i] == c.call && ++seen == c.nth) f.at = static_cast<long>(i + 1);
  }
  ASSERT_GT(f.at, 0) << "no " << c.call;

  harness::ScratchDir dir;
  harness::Populate(dir.path, before);
  harness::RunResult r = harness::RunWithFault(dir.path, {"a.txt"}, f);
  EXPECT_EQ(r.out, harness::Banner() + c.out);
  Files left = c.left;
  left["a.txt"] = c.message;
  EXPECT_EQ(harness::Snapshot(dir.path), left);
}

INSTANTIATE_TEST_SUITE_P(Calls, Unreported, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A run started on the FIFO `feed` below `dir`, which is opened here for
// writing (*fd) and given `first`; the run has a moment to take it in.
harness::Started StartOnFeed(const std::string& dir, const std::string& feed, const std::string& scratch,
                             const std::string& first, int* fd) {
  harness::Started run = harness::Start({dir, {"./" + feed}, {}}, scratch);
  *fd = ::open((dir + "/" + feed).c_str(), O_WRONLY | O_CLOEXEC);
  EXPECT_GE(*fd, 0);
  EXPECT_EQ(::write(*fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return run;
}

// A run that waits for another run's lock on the directory for more than
// about a second says so once, on standard error, and then goes on.
TEST(LockWait, IsSaidOnStandardError) {
  harness::ScratchDir dir;
  harness::Populate(dir.path, {{"feed", "<fifo>"}, {"b.txt", testenc::EncodeFile("b.bin", "b")}});
  harness::ScratchDir scratch;
  // A trigger line: the first run takes the lock, then waits for its data.
  const std::string msg = testenc::EncodeFile("a.bin", "a");
  const size_t head = msg.find('\n') + 1;
  int feed;
  harness::Started holder = StartOnFeed(dir.path, "feed", scratch.path, msg.substr(0, head), &feed);
  ASSERT_GE(feed, 0);
  harness::ScratchDir scratch2;
  harness::Started waiter = harness::Start({dir.path, {"b.txt"}, {}}, scratch2.path);
  std::this_thread::sleep_for(std::chrono::milliseconds(1800));
  ASSERT_EQ(::write(feed, msg.data() + head, msg.size() - head), static_cast<ssize_t>(msg.size() - head));
  ::close(feed);
  harness::RunResult first = harness::Finish(holder, 30);
  harness::RunResult second = harness::Finish(waiter, 30);
  EXPECT_EQ(first.out, harness::Banner() + Lines({"Decoded:  ./feed --> ./A.BIN"}));
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(second.out, harness::Banner() + Lines({"Decoded:  b.txt --> B.BIN"}));
  EXPECT_EQ(second.err, "jexodec: waiting for another run to finish in the directory .\n");
}

// On a terminal the notice escapes the folder's name as the messages do
// (here a C1 control sequence introducer, 0x9B, which would clear the
// screen); into a pipe it is as it is, as above.
TEST(LockWait, FolderNameEscapedOnATerminal) {
  harness::ScratchDir dir;
  const std::string sub = "in\x9B" "2J";
  harness::Populate(dir.path, {{sub + "/", ""}, {sub + "/feed", "<fifo>"}, {sub + "/b.txt", testenc::EncodeFile("b.bin", "b")}});
  harness::ScratchDir scratch;
  const std::string msg = testenc::EncodeFile("a.bin", "a");
  const size_t head = msg.find('\n') + 1;
  int feed;
  harness::Started holder = StartOnFeed(dir.path, sub + "/feed", scratch.path, msg.substr(0, head), &feed);
  ASSERT_GE(feed, 0);
  // The holder gets the rest of its message once the waiter has waited.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    EXPECT_EQ(::write(feed, msg.data() + head, msg.size() - head), static_cast<ssize_t>(msg.size() - head));
    ::close(feed);
  });
  harness::RunResult second = harness::RunWithErrorOnTerminal(dir.path, {sub + "/b.txt"}, "", 0, "");
  later.join();
  harness::RunResult first = harness::Finish(holder, 30);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(second.out, harness::Banner() + Lines({"Decoded:  " + sub + "/b.txt --> " + sub + "/B.BIN"}));
  EXPECT_EQ(second.err, "jexodec: waiting for another run to finish in the directory in\\2332J/\n");
}

// A run that waits for its input between encoded files holds no lock: the
// other run decodes and ends while the first still waits on its open feed,
// and each leaves what it decoded.
TEST(LockWait, NoneWhileARunWaitsBetweenFiles) {
  harness::ScratchDir dir;
  harness::Populate(dir.path, {{"feed", "<fifo>"}, {"b.txt", testenc::EncodeFile("b.bin", "b")}});
  harness::ScratchDir scratch;
  // A whole file, then the feed stays open with nothing more.
  int feed;
  harness::Started holder = StartOnFeed(dir.path, "feed", scratch.path, testenc::EncodeFile("a.bin", "a"), &feed);
  ASSERT_GE(feed, 0);
  harness::ScratchDir scratch2;
  harness::Started other = harness::Start({dir.path, {"b.txt"}, {}}, scratch2.path);
  harness::RunResult second = harness::Finish(other, 10);
  EXPECT_EQ(second.out, harness::Banner() + Lines({"Decoded:  b.txt --> B.BIN"}));
  EXPECT_EQ(second.err, "");
  // What the first decoded before it waited is named and reported meanwhile.
  EXPECT_EQ(harness::ReadFile(holder.out_path), harness::Banner() + Lines({"Decoded:  ./feed --> ./A.BIN"}));
  EXPECT_EQ(harness::ReadFile(dir.path + "/A.BIN"), "a");
  // The first still waits; a second file on its feed is decoded as ever.
  const std::string msg2 = testenc::EncodeFile("c.bin", "c");
  ASSERT_EQ(::write(feed, msg2.data(), msg2.size()), static_cast<ssize_t>(msg2.size()));
  ::close(feed);
  harness::RunResult first = harness::Finish(holder, 30);
  EXPECT_EQ(first.out, harness::Banner() + Lines({"Decoded:  ./feed --> ./A.BIN", "Decoded:  ./feed --> ./C.BIN"}));
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(harness::Snapshot(dir.path), (harness::Files{{"feed", "<fifo>"},
                                                         {"b.txt", testenc::EncodeFile("b.bin", "b")},
                                                         {"A.BIN", "a"},
                                                         {"B.BIN", "b"},
                                                         {"C.BIN", "c"}}));
}

}  // namespace

