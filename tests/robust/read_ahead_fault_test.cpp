// A read error in a large input that the reader stage reads ahead surfaces
// where the line reader's own reads meet it: the Nth read of the input made
// to fail gives the same messages and leaves the same files as the same
// bytes read from standard input, which is never read ahead, failing at
// its Nth read. The reads are the same (one block of the line reader at a
// time), so the failure stands at the same byte of the input in both.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <initializer_list>
#include <string>

#include "common/read_ahead.h"
#include "support/fault.h"
#include "support/harness.h"
#include "support/jexo_encoder.h"
#include "support/spawn.h"

namespace {

constexpr const char* kName = "large-input.txt";

// Single-part files of many sizes, text between them, just large enough to
// be read ahead: the failing read decides which files come out whole.
std::string LargeInput() {
  std::string in;
  for (uint32_t i = 0; in.size() < static_cast<size_t>(kReadAheadFrom); ++i) {
    in += "Subject: file " + std::to_string(i) + "\r\n\r\n";
    in += testenc::EncodeFile("f" + std::to_string(i) + ".bin", testenc::RandomBytes(20000 + (i * 7919) % 130000, i));
  }
  return in;
}

// The output with the input's name shown as standard input's.
std::string AsStandardInput(std::string out) {
  const std::string name = kName;
  for (size_t at; (at = out.find(name)) != std::string::npos;) out.replace(at, name.size(), "-");
  return out;
}

TEST(ReadAheadFault, ReadErrorSurfacesWhereTheLineReadersReadsMeetIt) {
  const std::string input = LargeInput();
  const long reads = static_cast<long>(input.size() / kLineReaderBlock) + 2;  // the last one finds the end
  const long per_slot = static_cast<long>(kReadAheadSlotData / kLineReaderBlock);
  // The first read; the last of the stage's first block and the first of
  // the next; the first read into a slot used again; one well inside; the
  // read that would find the end.
  for (long at : {1L, per_slot, per_slot + 1, per_slot * static_cast<long>(kReadAheadSlots) + 1, 37L, reads - 1, reads}) {
    SCOPED_TRACE("read " + std::to_string(at) + " of " + std::to_string(reads));
    harness::ScratchDir named, piped, scratch;
    harness::Populate(named.path, {{kName, input}});
    harness::Fault f;
    f.at = at;
    f.err = EIO;
    f.call = "read";
    harness::RunResult a = harness::RunWithFault(named.path, {kName}, f);
    harness::RunResult b =
        harness::Finish(harness::Start({piped.path, {"-"}, harness::FaultEnv(f)}, scratch.path, named.path + "/" + kName), 60);
    ASSERT_EQ(a.status, b.status);
    EXPECT_EQ(AsStandardInput(a.out), b.out);
    if (at < reads) {
      EXPECT_NE(b.out.find("Cannot read sourcefile (-) [reason:5]"), std::string::npos) << b.out;
    }
    harness::Files left = harness::Snapshot(named.path);
    left.erase(kName);
    EXPECT_TRUE(left == harness::Snapshot(piped.path));
  }
}

// Runs the program on a.txt holding `post` in a fresh directory, the `at`th
// creation of a thread failing (EAGAIN), for each `at` in turn: the run must
// print `out`, end with 0 and leave `files`, as it does with every thread.
void ExpectTheSameRunWhereAThreadCannotStart(const std::string& post, const std::string& out,
                                             const harness::Files& files, std::initializer_list<long> ats) {
  for (long at : ats) {
    SCOPED_TRACE(at);
    harness::ScratchDir dir;
    harness::Populate(dir.path, {{"a.txt", post}});
    harness::Fault f;
    f.call = "pthread_create";
    f.at = at;
    f.err = EAGAIN;
    const harness::RunResult r = harness::RunWithFault(dir.path, {"a.txt"}, f);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(harness::Snapshot(dir.path), files);
  }
}

// A large input decoded into a large file starts two threads, the reader
// stage's and the writer's. Each creation made to fail in turn leaves that
// stage out: the run says and leaves exactly what it does with both.
TEST(ThreadFault, AStageWhoseThreadCannotStartIsLeftOut) {
  const std::string data = testenc::RandomBytes(static_cast<size_t>(kReadAheadFrom), 77);
  const std::string post = testenc::EncodeFile("big.bin", data);
  harness::ScratchDir first;
  harness::Populate(first.path, {{"a.txt", post}});
  const harness::RunResult want = harness::Run(first.path, {"a.txt"});
  ASSERT_EQ(want.out, harness::Banner() + harness::Lines({"Decoded:  a.txt --> BIG.BIN"}));
  ExpectTheSameRunWhereAThreadCannotStart(post, want.out, {{"a.txt", post}, {"BIG.BIN", data}}, {1, 2, 3});
}

// Small files synced together start a thread that starts their writeback
// and the threads that sync them, more than a batch of them while the next
// batch fills; the creation that fails (the writeback thread's, the first
// sync thread's, so none at all, or a later one) leaves its work to the
// threads there are and the run's own: the same output and files.
TEST(ThreadFault, SyncThreadsThatCannotStartLeaveTheSameRun) {
  ::setenv("JEXODEC_TEST_BATCH_WAIT_MS", "60000", 1);
  std::string post;
  harness::Files decoded;
  for (int k = 0; k < 150; ++k) {
    const std::string name = "s" + std::to_string(k) + ".bin";
    const std::string data = testenc::RandomBytes(100 + static_cast<size_t>(k), static_cast<uint32_t>(k));
    post += testenc::EncodeFile(name, data);
    decoded["S" + std::to_string(k) + ".BIN"] = data;
  }
  decoded["a.txt"] = post;
  harness::ScratchDir first;
  harness::Populate(first.path, {{"a.txt", post}});
  const harness::RunResult want = harness::Run(first.path, {"a.txt"});
  ASSERT_EQ(harness::Snapshot(first.path), decoded);
  ExpectTheSameRunWhereAThreadCannotStart(post, want.out, decoded, {1, 2, 3, 16});
  ::unsetenv("JEXODEC_TEST_BATCH_WAIT_MS");
}

}  // namespace

