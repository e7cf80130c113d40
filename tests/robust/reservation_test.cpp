// The disk space reserved for a large single file: never more than one step
// past what is written, given back when a step is refused, and given back
// when the run is stopped by a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/file.h"
#include "support/fault.h"
#include "support/harness.h"
#include "support/jexo_encoder.h"
#include "support/spawn.h"

namespace {

using harness::Lines;

const std::string kOneMismatch = Lines({"", "1 error(s) during decoding.", "1 file(s) with errors stored to disk"});

struct Blocks {
  int64_t size = -1;
  int64_t held = -1;  // bytes of disk the file holds
};

Blocks BlocksOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return {static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_blocks) * 512};
}

// The disk a file holds past its end: its last block's tail is no reservation.
int64_t HiddenBytes(const Blocks& b) { return b.held - (b.size + 4095) / 4096 * 4096; }

// The file system's own blocks for a file (the extent tree of a large one),
// which it counts among the file's: no reservation either.
constexpr int64_t kTreeBlocks = 4 * 4096;

// An encoded file that claims `claim` bytes and carries `data`, its end line
// telling what it carries: decoded with a size mismatch.
std::string FalseClaim(const std::string& name, const std::string& data, int64_t claim) {
  std::string msg = testenc::EncodeFile(name, data);
  const std::string size = "size=" + std::to_string(data.size());
  msg.replace(msg.find(size), size.size(), "size=" + std::to_string(claim));
  return msg;
}

// Lines of plain text, `n` bytes in all.
std::string PlainText(size_t n) {
  std::string line(76, 'x');
  line += "\r\n";
  std::string text;
  while (text.size() + line.size() <= n) text += line;
  return text;
}

// A signal's disposition in this process for the length of a test, which
// a run started meanwhile inherits (a suite started in the background has
// SIGINT ignored). SIGKILL has none to set.
struct Disposition {
  Disposition(int s, void (*handler)(int)) : sig(s) {
    if (sig != SIGKILL) old = ::signal(sig, handler);
  }
  ~Disposition() {
    if (sig != SIGKILL) ::signal(sig, old);
  }
  int sig;
  void (*old)(int) = SIG_DFL;
};

struct SignalCase {
  const char* name;
  int sig;
  bool ignored;  // the run is started with it ignored (nohup)
};

class StopSignal : public testing::TestWithParam<SignalCase> {};

// A run of a 60 MB file, slowed down by a delay before every file call, is
// paused halfway: at most one step is reserved past the end of DECODE.TMP.
// Then the signal: a handled one leaves no reservation behind and the exit
// status of the signal; SIGKILL, which nothing can catch, at most the step;
// an ignored one changes nothing. DECODE.TMP holds what was decoded up to the
// stop, never a byte cut or a hole.
TEST_P(StopSignal, LeavesAtMostTheStepPastTheEnd) {
  const SignalCase& c = GetParam();
  static const std::string data = testenc::RandomBytes(60000000, 24);
  static const std::string msg = testenc::EncodeFile("big.bin", data);
  harness::ScratchDir dir;
  harness::ScratchDir scratch;
  harness::Populate(dir.path, {{"a.txt", msg}});
  harness::Fault slow;
  slow.delay_us = 3000;
  Disposition disposition(c.sig, c.ignored ? SIG_IGN : SIG_DFL);
  harness::Started run = harness::Start({dir.path, {"a.txt"}, harness::FaultEnv(slow)}, scratch.path);
  const std::string tmp = dir.path + "/DECODE.TMP";
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (BlocksOf(tmp).size < 10000000 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(::kill(run.pid, SIGSTOP), 0);
  const Blocks paused = BlocksOf(tmp);
  ASSERT_GE(paused.size, 10000000) << "the run did not get that far";
  EXPECT_LE(HiddenBytes(paused), kReserveStep + kTreeBlocks);
  ASSERT_EQ(::kill(run.pid, c.sig), 0);
  ASSERT_EQ(::kill(run.pid, SIGCONT), 0);
  harness::RunResult r = harness::Finish(run, 120);
  if (c.ignored) {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, harness::Banner() + Lines({"Decoded:  a.txt --> BIG.BIN"}));
    EXPECT_EQ(harness::Snapshot(dir.path), (harness::Files{{"a.txt", msg}, {"BIG.BIN", data}}));
    EXPECT_LE(HiddenBytes(BlocksOf(dir.path + "/BIG.BIN")), kTreeBlocks);
    return;
  }
  EXPECT_EQ(r.status, 128 + c.sig);
  const Blocks left = BlocksOf(tmp);
  ASSERT_GE(left.size, paused.size);
  EXPECT_EQ(harness::ReadFile(tmp), data.substr(0, static_cast<size_t>(left.size)));
  EXPECT_LE(HiddenBytes(left), (c.sig == SIGKILL ? kReserveStep : 0) + kTreeBlocks);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         testing::Values(SignalCase{"Term", SIGTERM, false}, SignalCase{"Int", SIGINT, false},
                                         SignalCase{"Hup", SIGHUP, false}, SignalCase{"Kill", SIGKILL, false},
                                         SignalCase{"HupUnderNohup", SIGHUP, true}),
                         [](const testing::TestParamInfo<SignalCase>& i) { return std::string(i.param.name); });

struct RefusalCase {
  const char* name;
  int64_t claim;   // the trigger line's size=
  size_t carried;  // what the data lines carry
  size_t text;     // plain text behind it, which a step may count on
  long refused;    // which reservation step is refused
};

class RefusedStep : public testing::TestWithParam<RefusalCase> {};

// A step refused for want of room, which keeps part of its range reserved
// as ext4 does (the fault library's refusal keeps half): the reservation is
// given back at once and the file decodes on, holding no block past its end.
// Once, a refusal was ignored: the decoded file kept what the file system had
// reserved, up to the whole claim.
TEST_P(RefusedStep, IsGivenBack) {
  const RefusalCase& c = GetParam();
  const std::string data = testenc::RandomBytes(c.carried, 25);
  const bool honest = c.claim == static_cast<int64_t>(c.carried);
  const std::string msg =
      (honest ? testenc::EncodeFile("big.bin", data) : FalseClaim("big.bin", data, c.claim)) + PlainText(c.text);
  harness::ScratchDir dir;
  harness::Populate(dir.path, {{"a.txt", msg}});
  harness::Fault f;
  f.call = "fallocate";
  f.at = c.refused;
  f.err = ENOSPC;
  harness::RunResult r = harness::RunWithFault(dir.path, {"a.txt"}, f);
  EXPECT_EQ(r.out, harness::Banner() + (honest ? Lines({"Decoded:  a.txt --> BIG.BIN"})
                                               : Lines({"Corrupt Jexo binary - size mismatch",
                                                        "Decoded:  a.txt --> BIG.BIN"}) +
                                                     kOneMismatch));
  EXPECT_EQ(harness::Snapshot(dir.path), (harness::Files{{"a.txt", msg}, {"BIG.BIN", data}}));
  EXPECT_LE(HiddenBytes(BlocksOf(dir.path + "/BIG.BIN")), kTreeBlocks);
}

INSTANTIATE_TEST_SUITE_P(Steps, RefusedStep,
                         testing::Values(RefusalCase{"FirstOfAFalseClaim", 58000000, 5000000, 60000000, 1},
                                         RefusalCase{"SecondOfAGenuineFile", 40000000, 40000000, 0, 2}),
                         [](const testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

// A small ext4 file system mounted from an image (as root, where the
// container lets mount work), unmounted at the end.
struct SmallFileSystem {
  explicit SmallFileSystem(const std::string& at) : image(at + "/fs.img"), dir(at + "/fs") {
    const std::string log = at + "/mount.log";
    const std::string cmd = "truncate -s 64M '" + image + "' && mkfs.ext4 -q '" + image + "' && mkdir '" + dir +
                            "' && mount -o loop '" + image + "' '" + dir + "'";
    mounted = std::system(("{ " + cmd + "; } > '" + log + "' 2>&1").c_str()) == 0;
    if (!mounted) why = harness::ReadFile(log);
  }
  ~SmallFileSystem() {
    if (mounted && std::system(("umount '" + dir + "'").c_str()) != 0) ADD_FAILURE() << "cannot unmount " << dir;
  }
  std::string image, dir, why;
  bool mounted = false;
};

// On a file system of 64 MB, a trigger line claims 58 MB, its file carries
// 5 MB, and 60 MB of plain text follow (a step may not reach past them, the
// input being long): the false claim is decoded with its mismatch and holds
// no more than its bytes, and the genuine file of 30 MB behind it is decoded
// too. Once, the whole claim was reserved, ext4 kept 56 MB of it when it ran
// out of room, and the genuine file failed with code 28.
TEST(SmallFileSystemTest, FalseClaimLeavesRoomForTheGenuineFile) {
  harness::ScratchDir scratch;
  SmallFileSystem fs(scratch.path);
  if (!fs.mounted) GTEST_SKIP() << "cannot mount a small file system here: " << fs.why;
  const std::string five = testenc::RandomBytes(5000000, 26);
  const std::string genuine = testenc::RandomBytes(30000000, 27);
  const std::string msg = FalseClaim("five.bin", five, 58000000) + PlainText(60000000) +
                          testenc::EncodeFile("genuine.bin", genuine);
  harness::WriteFile(scratch.path + "/in.txt", msg);
  harness::RunResult r = harness::Run(scratch.path, {"-o", "fs", "--", "in.txt"});
  EXPECT_EQ(r.out, harness::Banner() + Lines({"Corrupt Jexo binary - size mismatch", "Decoded:  in.txt --> fs/FIVE.BIN",
                                              "Decoded:  in.txt --> fs/GENUINE.BIN"}) +
                       kOneMismatch);
  EXPECT_EQ(harness::ReadFile(fs.dir + "/FIVE.BIN"), five);
  EXPECT_EQ(harness::ReadFile(fs.dir + "/GENUINE.BIN"), genuine);
  EXPECT_LE(HiddenBytes(BlocksOf(fs.dir + "/FIVE.BIN")), kTreeBlocks);
  EXPECT_LE(HiddenBytes(BlocksOf(fs.dir + "/GENUINE.BIN")), kTreeBlocks);
}

}  // namespace
