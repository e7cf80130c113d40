#include "scan/output_lock.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "common/message.h"
#include "common/run_state.h"
#include "parts/part_info.h"
#include "platform/dir_lock.h"
#include "scan/durable_batch.h"

namespace {

// How long a run waits for the lock without a word, and how often it looks.
constexpr auto kQuietWait = std::chrono::seconds(1);
constexpr auto kLookAgain = std::chrono::milliseconds(10);

}  // namespace

void LockOutputDir(RunState& run) {
  if (run.DirLocked) return;
  const int dir = run.OutputDirHandle;
  int err = DirTryLock(dir);
  const auto until = std::chrono::steady_clock::now() + kQuietWait;
  while (err == EWOULDBLOCK && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(kLookAgain);
    err = DirTryLock(dir);
  }
  if (err == EWOULDBLOCK) {
    Warn("waiting for another run to finish in the directory %s", OutputDirShown(run));
    err = DirLockWait(dir);
  }
  run.DirLocked = err == 0;
}

void ReleaseOutputDir(RunState& run) {
  if (!run.DirLocked) return;
  BatchFlush(run);
  WritePartLists(run);
  RemoveSparePartFiles(run);
  run.InOrderAssembly.clear();
  UnlockOutputDir(run);
}

void UnlockOutputDir(RunState& run) {
  if (!run.DirLocked) return;
  DirUnlock(run.OutputDirHandle);
  run.DirLocked = false;
}
