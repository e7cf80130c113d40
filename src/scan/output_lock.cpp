#include "scan/output_lock.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "common/message.h"
#include "common/run_state.h"
#include "parts/part_info.h"
#include "platform/dir_lock.h"
#include "platform/output_dir.h"
#include "scan/open_assemblies.h"
#include "scan/durable_batch.h"

namespace {

// How long a run waits for the lock without a word, and how often it looks.
constexpr auto kQuietWait = std::chrono::seconds(1);
constexpr auto kLookAgain = std::chrono::milliseconds(10);

}  // namespace

int LockOutputDir(RunState& run) {
  if (run.DirLocked) return 0;
  const int dir = run.OutputDirHandle;
  int err = DirTryLock(dir);
  if (err == EBADF && OutputDirPathOnly(dir)) {
    // Every other run locks the directory by a read handle, which this run
    // cannot have: no lock of its own would keep them out, and the names it
    // gave could not be synced either.
    SayError(run, "Cannot lock the output directory, it may not be listed: (%s)", run.TargetName.c_str());
    return kLockRefused;
  }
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
  return 0;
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
  if (run.DirSyncOwed && run.Sync) {
    if (int err = OutputDirSync(run.OutputDirHandle)) {
      SayError(run, "Cannot sync the output directory (%s) [reason:%d]", OutputDirShown(run), err);
    }
  }
  run.DirSyncOwed = false;
  // Another run may change them once the lock is gone.
  CloseOpenAssemblies(run);
  DirUnlock(run.OutputDirHandle);
  run.DirLocked = false;
}
