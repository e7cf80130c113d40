#include "scan/durable_batch.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/message.h"
#include "common/run_state.h"
#include "decode/jexodecode.h"
#include "platform/file.h"
#include "platform/kept_file.h"
#include "platform/output_dir.h"
#include "platform/thread_pool.h"
#include "scan/auto_decode.h"
#include "scan/final_move.h"
#include "scan/target_names.h"

namespace {

// The bounds of a batch: a slow input holds no decoded file back for long,
// and the files open at once stay few.
constexpr size_t kMaxFiles = 64;
constexpr int64_t kMaxBytes = 64 << 20;
constexpr auto kMaxWait = std::chrono::milliseconds(100);

// The threads that sync a batch besides the run's own: the disk serves
// syncs that come together in one go, so they wait on it, not on the CPU.
constexpr int kSyncThreads = 15;

// What became of a file of the batch when its name was to be given.
enum Outcome { kNamed, kSyncFailed, kRefused, kExists, kNotNamed };

struct Entry {
  File* file = nullptr;  // owned; without a name until it gets one
  std::string target;
  std::string source;
  bool refused = false;  // its name is one of the decoder's own
  int err = 0;           // of its sync, else of its link
  Outcome outcome = kNamed;
  int tmp_err = 0;  // of its link as DECODE.TMP, where it became that
};

}  // namespace

struct DurableBatch {
  std::vector<Entry> entries;
  std::string decode_tmp;  // the output directory's DECODE.TMP
  int64_t bytes = 0;
  std::chrono::steady_clock::time_point since;  // when the oldest came
  ThreadPool* pool = nullptr;
  // The output directory holds no file without a name: every file goes
  // through DECODE.TMP.
  bool no_nameless = false;
  // DECODE.TMP holds a file that the batch kept there, which the success of
  // any later file takes away, as the next decode empties DECODE.TMP.
  bool tmp_ours = false;

  ~DurableBatch() {
    if (!entries.empty()) SetMessageGate(nullptr, nullptr);
    for (Entry& e : entries) FileClose(e.file);
    ThreadPoolFree(pool);
  }
};

void DurableBatchFree::operator()(DurableBatch* b) const { delete b; }

namespace {

DurableBatch& Batch(RunState& run) {
  if (!run.Batch) run.Batch.reset(new DurableBatch);
  return *run.Batch;
}

void FlushAtGate(void* run) { BatchFlush(*static_cast<RunState*>(run)); }

void SyncEntry(void* entries, size_t i) {
  Entry& e = static_cast<Entry*>(entries)[i];
  e.err = FileSync(e.file);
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

// Gives every file of the batch its name, or DECODE.TMP, in order. Returns
// whether any got its name.
bool GiveNames(RunState& run, DurableBatch& b) {
  bool named = false;
  for (Entry& e : b.entries) {
    if (e.err != 0) {
      e.outcome = kSyncFailed;
    } else if (e.refused) {
      e.outcome = kRefused;
    } else if ((e.err = FileLink(run.OutputDirHandle, e.file, e.target.c_str())) == 0) {
      named = true;
      if (b.tmp_ours) FileRemove(run.OutputDirHandle, b.decode_tmp.c_str());
      b.tmp_ours = false;
      continue;
    } else {
      e.outcome = e.err == EEXIST ? kExists : kNotNamed;
    }
    e.tmp_err = KeepAsDecodeTmp(run, b, e.file);
  }
  return named;
}

// The messages of one file of the batch, as its final move prints them;
// `dir_err` is the failed sync of the directory after the names.
void SayOutcome(RunState& run, const DurableBatch& b, const Entry& e, int dir_err) {
  if (e.outcome == kSyncFailed) {
    SayError(run, "Error in writing decoded file (code=%d)", e.err);
    SayNoDecodeTmp(run, b, e.tmp_err);
    SayFailure(run, "Jexodecode failed (reason: %d)", kDecodeWriteFailed);
    return;
  }
  MoveOutcome m{e.target.c_str(), e.source.c_str()};
  m.refused = e.outcome == kRefused;
  m.err = e.outcome == kNamed ? 0 : e.err;
  m.dir_err = e.outcome == kNamed ? dir_err : 0;
  SayMoveOutcome(run, m);
  if (e.outcome != kNamed) SayNoDecodeTmp(run, b, e.tmp_err);
}

}  // namespace

bool BatchTakes(const RunState& run) {
  // A name that leaves no last component ("" or the directory itself) goes
  // the rename's way, which reports it as ever.
  return run.OutputDirHandle >= 0 && !run.DebugMode && !run.ToStdout && run.PartNumber == 0 &&
         run.FileSize < kWriteAheadMin && !(run.TargetBase.empty() && run.TargetExt.empty()) &&
         !(run.Batch && run.Batch->no_nameless);
}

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
  // The disk may start on it while the next files are decoded.
  if (run.Sync && run.FileSize > 0) FileStartWriteback(des, 0, run.FileSize);
  DurableBatch& b = Batch(run);
  if (b.entries.empty()) {
    b.decode_tmp = paths.des_file;
    b.since = std::chrono::steady_clock::now();
    b.bytes = 0;
    SetMessageGate(FlushAtGate, &run);
  }
  Entry e;
  e.file = des;
  e.target = run.TargetName;
  e.source = source_name;
  e.refused = IsWorkingName(run);
  b.entries.push_back(std::move(e));
  b.bytes += run.FileSize > 0 ? run.FileSize : 0;
  // Without syncing nothing is to be waited for together: a batch of one.
  if (!run.Sync || b.entries.size() >= kMaxFiles || b.bytes >= kMaxBytes) BatchFlush(run);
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
  if (!run.Batch || run.Batch->entries.empty()) return;
  DurableBatch& b = *run.Batch;
  SetMessageGate(nullptr, nullptr);
  // The data first, every file's at once; then the names, which never stand
  // before their data; then the directory, once for all of them.
  if (run.Sync) {
    if (!b.pool) b.pool = ThreadPoolNew(kSyncThreads);
    ThreadPoolRun(b.pool, b.entries.size(), SyncEntry, b.entries.data());
  }
  const bool named = GiveNames(run, b);
  const int dir_err = named && run.Sync ? OutputDirSync(run.OutputDirHandle) : 0;
  std::vector<Entry> done;
  done.swap(b.entries);
  for (const Entry& e : done) SayOutcome(run, b, e, dir_err);
  // Named by now, or DECODE.TMP, or gone; their close is not looked at:
  // where the run syncs, their bytes are synced, and the file systems that
  // hold files without a name report nothing more at a close.
  for (Entry& e : done) FileClose(e.file);
}

bool BatchPending(const RunState& run) { return run.Batch && !run.Batch->entries.empty(); }

void BatchFlushIfDue(RunState& run) {
  if (run.Batch && !run.Batch->entries.empty() && std::chrono::steady_clock::now() - run.Batch->since >= kMaxWait)
    BatchFlush(run);
}
