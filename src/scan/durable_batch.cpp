#include "scan/durable_batch.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/run_state.h"
#include "decode/jexodecode.h"
#include "platform/file.h"
#include "platform/kept_file.h"
#include "platform/output_dir.h"
#include "scan/auto_decode.h"
#include "scan/durable_batch_impl.h"
#include "scan/final_move.h"
#include "scan/target_names.h"

using namespace batch;

void DurableBatchFree::operator()(DurableBatch* b) const { delete b; }

namespace batch {

DurableBatch& Batch(RunState& run) {
  if (!run.Batch) run.Batch.reset(new DurableBatch);
  return *run.Batch;
}

void Start(DurableBatch& b) {
  if (!b.Empty()) return;
  b.bytes = 0;
  if (b.Pending()) return;
  b.since = std::chrono::steady_clock::now();
  HoldMessages();
}

void StartWriteback(DurableBatch& b, File* f, int64_t n) {
  if (!b.writeback) b.writeback = WritebackThreadNew();
  WritebackStart(b.writeback, f, n);
}

}  // namespace batch

namespace {

// One item of a SyncJob: the directory first where there is one to sync,
// then each file's data.
void SyncItem(void* raw, size_t i) {
  SyncJob& job = *static_cast<SyncJob*>(raw);
  if (job.dir >= 0 && i-- == 0) {
    job.dir_err = OutputDirSync(job.dir);
    return;
  }
  Entry& e = *job.items[i];
  e.err = FileSync(e.file);
}

// Starts the syncs of the data of `items`, and of the directory `dir` where
// it is not -1, on the pool's threads, once every writeback asked for is
// under way; FinishJob waits for them.
void StartJob(DurableBatch& b, std::vector<Entry*> items, int dir) {
  WritebackWait(b.writeback);
  if (!b.pool) b.pool = ThreadPoolNew(kSyncThreads);
  b.job = SyncJob();
  b.job.items = std::move(items);
  b.job.dir = dir;
  ThreadPoolStart(b.pool, b.job.items.size() + (dir >= 0 ? 1 : 0), SyncItem, &b.job);
  b.job_running = true;
}

// Waits for the syncs that run meanwhile, if any.
void FinishJob(DurableBatch& b) {
  if (!b.job_running) return;
  ThreadPoolWait(b.pool);
  b.job_running = false;
}

std::vector<Entry*> Pointers(std::vector<Entry>& entries) {
  std::vector<Entry*> p;
  for (Entry& e : entries) p.push_back(&e);
  return p;
}

// Gives `f` the name DECODE.TMP in place of what the batch kept there.
// Returns 0 or errno.
int KeepAsDecodeTmp(RunState& run, DurableBatch& b, File* f) {
  if (b.tmp_ours) FileRemove(run.OutputDirHandle, b.decode_tmp.c_str());
  const int err = FileLink(run.OutputDirHandle, f, b.decode_tmp.c_str());
  b.tmp_ours = err == 0;
  return err;
}

// A file that was to become DECODE.TMP and could not: its bytes are gone.
void SayNoDecodeTmp(RunState& run, const DurableBatch& b, int err) {
  if (err != 0) SayError(run, "AutoDecode: Cannot create DesFile (%s)", b.decode_tmp.c_str());
}

// Gives every file of `entries` its final name in order: a single file that
// cannot have it becomes DECODE.TMP, an assembled one is left to
// NameAssemblies. Returns whether any got its name.
bool GiveNames(RunState& run, DurableBatch& b, std::vector<Entry>& entries) {
  bool named = false;
  for (Entry& e : entries) {
    if (e.err != 0) {
      e.outcome = kSyncFailed;
    } else if (e.refused) {
      e.outcome = kRefused;
    } else if ((e.err = FileLink(run.OutputDirHandle, e.file, e.target.c_str())) == 0) {
      named = true;
      if (e.assembled) continue;
      if (b.tmp_ours) FileRemove(run.OutputDirHandle, b.decode_tmp.c_str());
      b.tmp_ours = false;
      continue;
    } else {
      e.outcome = e.err == EEXIST ? kExists : kNotNamed;
    }
    if (!e.assembled) e.tmp_err = KeepAsDecodeTmp(run, b, e.file);
  }
  return named;
}






// The messages of one file of the batch, as its final move prints them;
// `dir_err` is the failed sync of the directory after the names.
void SayOutcome(RunState& run, const DurableBatch& b, const Entry& e, int dir_err) {
  if (e.outcome == kSyncFailed) {
    if (e.assembled) {
      SayError(run, "Cannot write a part (fdatasync failed) [reason:%d]", e.err);
      SayAssemblyLeft(run, e);
      return;
    }
    SayError(run, "Error in writing decoded file (code=%d)", e.err);
    SayNoDecodeTmp(run, b, e.tmp_err);
    SayFailure(run, "Jexodecode failed (reason: %d)", kDecodeWriteFailed);
    return;
  }
  MoveOutcome m{e.target.c_str(), e.source.c_str(), e.assembled};
  m.refused = e.outcome == kRefused;
  m.err = e.outcome == kNamed ? 0 : e.err;
  m.dir_err = e.outcome == kNamed ? dir_err : 0;
  SayMoveOutcome(run, m);
  if (e.outcome == kNamed) return;
  if (e.assembled) {
    SayAssemblyLeft(run, e);
  } else {
    SayNoDecodeTmp(run, b, e.tmp_err);
  }
}


// Prints what `entries` have to say, each file's own lines behind the held
// messages that came before it, and closes their files: named by now, or
// DECODE.TMP, or gone. Their close is not looked at: where the run syncs,
// their bytes are synced, and the file systems that hold files without a
// name report nothing more at a close. `dir_err` is the failed sync of the
// directory after their names.
void Report(RunState& run, DurableBatch& b, std::vector<Entry>& entries, int dir_err) {
  for (const Entry& e : entries) {
    PrintHeldMessages(e.mark);
    SayOutcome(run, b, e, dir_err);
  }
  for (Entry& e : entries) FileClose(e.file);
  entries.clear();
}

// Where the batch fills, or its time is up, while the run goes on: the
// batch before it, synced meanwhile, gets its names, and the one before
// that, whose names the directory's sync meanwhile made durable, is
// reported; the new batch is synced, with the directory, while the run
// decodes the next. Its open assemblies stay in the batch being filled.
void Rotate(RunState& run, DurableBatch& b) {
  FinishJob(b);
  Report(run, b, b.named, b.job.dir_err);
  const bool named = GiveNames(run, b, b.syncing);
  std::vector<Entry*> unnamed;
  AddUnnamed(b.syncing, &unnamed);
  NameAssemblies(run, unnamed);
  b.named = std::move(b.syncing);
  b.syncing = std::move(b.entries);
  b.entries.clear();
  b.bytes = 0;
  for (const Entry& e : b.open) b.bytes += e.size;
  b.since = std::chrono::steady_clock::now();
  StartJob(b, Pointers(b.syncing), named ? run.OutputDirHandle : -1);
  // Their lines and those made from now on wait for them.
  if (b.Pending()) HoldMessages();
}

}  // namespace

namespace batch {

bool MayWait(const RunState& run) {
  // A name that leaves no last component ("" or the directory itself) goes
  // the rename's way, which reports it as ever.
  return run.OutputDirHandle >= 0 && !run.DebugMode && run.FileSize < kWriteAheadMin &&
         !(run.TargetBase.empty() && run.TargetExt.empty()) && !(run.Batch && run.Batch->no_nameless);
}

}  // namespace batch

bool BatchTakes(const RunState& run) { return !run.ToStdout && run.PartNumber == 0 && MayWait(run); }

File* BatchOpenDesFile(RunState& run, const DecodePaths& paths) {
  const char* decode_tmp = paths.des_file.c_str();
  if (!FileIsAbsent(run.OutputDirHandle, decode_tmp)) {
    // The file goes through DECODE.TMP, which takes away what it holds.
    if (run.Batch) run.Batch->tmp_ours = false;
    return nullptr;
  }
  File* f = FileCreateNameless(run.OutputDirHandle, decode_tmp);
  if (!f && NamelessRefused(LastError())) {
    Batch(run).no_nameless = true;
  }
  return f;
}

int BatchAdd(RunState& run, File* des, const DecodePaths& paths, const char* source_name) {
  if (!FileReleaseBuffer(des)) {
    SayError(run, "Error in writing decoded file (code=%d)", LastError());
    BatchKeepAsDecodeTmp(run, des, paths);
    return kDecodeWriteFailed;
  }
  DurableBatch& b = Batch(run);
  // The disk may start on it while the next files are decoded.
  if (run.Sync && run.FileSize > 0) StartWriteback(b, des, run.FileSize);
  Start(b);
  b.decode_tmp = paths.des_file;
  Entry e;
  e.file = des;
  e.target = run.TargetName;
  e.source = source_name;
  e.refused = IsWorkingName(run);
  e.mark = HeldMessages();
  b.entries.push_back(std::move(e));
  b.bytes += run.FileSize > 0 ? run.FileSize : 0;
  // Without syncing nothing is to be waited for together: a batch of one.
  if (!run.Sync) {
    BatchFlush(run);
  } else if (b.Full()) {
    FlushFull(run, b);
  }
  return kDecodeOk;
}

void BatchKeepAsDecodeTmp(RunState& run, File* des, const DecodePaths& paths) {
  BatchFlush(run);
  DurableBatch& b = Batch(run);
  b.decode_tmp = paths.des_file;
  // Every byte handed to it was written out by the decoder, or its failure
  // reported there.
  const int err = KeepAsDecodeTmp(run, b, des);
  FileClose(des);
  SayNoDecodeTmp(run, b, err);
}







void BatchFlush(RunState& run) {
  if (!run.Batch || !run.Batch->Pending()) return;
  DurableBatch& b = *run.Batch;
  // The batches before this one first: the names of the older one are
  // durable once the syncs that run meanwhile are done, the younger one's
  // data too.
  FinishJob(b);
  Report(run, b, b.named, b.job.dir_err);
  // The data first, every file's at once; then the names, which never stand
  // before their data; then the directory, once for all of them.
  if (run.Sync) {
    std::vector<Entry*> items = Pointers(b.entries);
    for (Entry& e : b.open) items.push_back(&e);
    StartJob(b, std::move(items), -1);
    FinishJob(b);
  }
  bool named = GiveNames(run, b, b.syncing);
  named = GiveNames(run, b, b.entries) || named;
  std::vector<Entry*> unnamed;
  AddUnnamed(b.syncing, &unnamed);
  AddUnnamed(b.entries, &unnamed);
  for (Entry& e : b.open) {
    if (e.err != 0) e.outcome = kSyncFailed;
    unnamed.push_back(&e);
  }
  NameAssemblies(run, unnamed);
  const int dir_err = named && run.Sync ? OutputDirSync(run.OutputDirHandle) : 0;
  std::vector<Entry> open;
  open.swap(b.open);
  Report(run, b, b.syncing, dir_err);
  Report(run, b, b.entries, dir_err);
  PrintHeldMessages(SIZE_MAX);
  LeaveOpenAssemblies(run, b, &open);
}


bool BatchPending(const RunState& run) { return run.Batch && run.Batch->Pending(); }

void BatchFlushIfDue(RunState& run) {
  if (!BatchPending(run)) return;
  DurableBatch& b = *run.Batch;
  if (HeldMessageBytes() >= kMaxHeldBytes) {
    BatchFlush(run);
  } else if (std::chrono::steady_clock::now() - b.since >= run.BatchWaitMax) {
    // Each batch moves on a step each time, while there are batches on
    // their way; assemblies that are the last to wait are written out.
    if (run.Sync && (!b.entries.empty() || !b.syncing.empty() || !b.named.empty())) {
      Rotate(run, b);
    } else {
      BatchFlush(run);
    }
  }
}

namespace batch {

void FlushFull(RunState& run, DurableBatch& b) {
  if (run.Sync && !b.entries.empty()) {
    Rotate(run, b);
  } else {
    BatchFlush(run);
  }
}

}  // namespace batch
