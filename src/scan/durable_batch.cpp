#include "scan/durable_batch.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/message.h"
#include "common/run_state.h"
#include "parts/held_list.h"
#include "parts/part_info.h"
#include "decode/jexodecode.h"
#include "platform/file.h"
#include "platform/kept_file.h"
#include "platform/output_dir.h"
#include "platform/thread_pool.h"
#include "platform/writeback.h"
#include "scan/open_assemblies.h"
#include "scan/auto_decode.h"
#include "scan/final_move.h"
#include "scan/target_names.h"

namespace {

// The bounds of a batch, beside the time its files may wait
// (RunState::BatchWaitMax): the files open at once stay few.
constexpr size_t kMaxFiles = 64;
constexpr int64_t kMaxBytes = 64 << 20;
// The held messages, which a file of many small parts makes many of.
constexpr size_t kMaxHeldBytes = 1 << 20;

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
  size_t mark = 0;  // the held messages that come before its own
  // A file in parts: its assembly file and list, which it gets where it is
  // not named (not yet complete, or its final name not given), the size
  // it was announced with, and the ranges its list names missing.
  bool assembled = false;
  std::string assembly;
  std::string info;
  int64_t size = 0;
  HeldRanges missing;
  int list_err = 0;        // of putting its list in place
  std::string list_failure;  // its message
  int assembly_err = 0;  // of naming its assembly file
  bool lent = false;     // a part is being decoded into it
};

// The syncs that run while the run goes on: the data of a batch, and the
// directory once the batch before it has its names.
struct SyncJob {
  std::vector<Entry*> items;
  int dir = -1;  // the directory to sync, or -1
  int dir_err = 0;
};

}  // namespace

struct DurableBatch {
  // The batch being filled: the files decoded, in order, and the new
  // assemblies whose files are not complete yet, named as the run would have
  // named them when the batch is written out.
  std::vector<Entry> entries;
  std::vector<Entry> open;
  // The two batches before it, while the disk works on them: one whose
  // files are being synced, and one with its names given whose directory is
  // being synced, both by `job`, to be reported once it is done.
  std::vector<Entry> syncing;
  std::vector<Entry> named;
  SyncJob job;
  bool job_running = false;
  // Assemblies written out while a part was decoded into them, to be handed
  // back when that part is done (BatchReturnAssembly).
  std::vector<Entry> returned;
  std::string decode_tmp;  // the output directory's DECODE.TMP
  int64_t bytes = 0;
  std::chrono::steady_clock::time_point since;  // when the oldest came
  ThreadPool* pool = nullptr;
  WritebackThread* writeback = nullptr;  // starts each file on its way to disk
  // The output directory holds no file without a name: every file goes
  // through DECODE.TMP, every assembly its list and NAME.TMP at once.
  bool no_nameless = false;
  // DECODE.TMP holds a file that the batch kept there, which the success of
  // any later file takes away, as the next decode empties DECODE.TMP.
  bool tmp_ours = false;

  bool Empty() const { return entries.empty() && open.empty(); }
  bool Pending() const { return !Empty() || !syncing.empty() || !named.empty(); }
  bool Full() const { return entries.size() + open.size() >= kMaxFiles || bytes >= kMaxBytes; }

  ~DurableBatch() {
    WritebackWait(writeback);
    if (job_running) ThreadPoolWait(pool);
    if (Pending()) DropHeldMessages();
    for (auto* list : {&entries, &open, &syncing, &named, &returned})
      for (Entry& e : *list) FileClose(e.file);
    ThreadPoolFree(pool);
    WritebackThreadFree(writeback);
  }
};

void DurableBatchFree::operator()(DurableBatch* b) const { delete b; }

namespace {

DurableBatch& Batch(RunState& run) {
  if (!run.Batch) run.Batch.reset(new DurableBatch);
  return *run.Batch;
}

// Readies an empty batch for its first file: the messages made from now on
// wait with the files.
void Start(DurableBatch& b) {
  if (!b.Empty()) return;
  b.bytes = 0;
  if (b.Pending()) return;
  b.since = std::chrono::steady_clock::now();
  HoldMessages();
}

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

// Syncs the data of `items` and then returns, the directory `dir` among
// them where it is not -1. Returns the error of the directory's sync.
int SyncNow(DurableBatch& b, std::vector<Entry*> items, int dir) {
  WritebackWait(b.writeback);
  if (!b.pool) b.pool = ThreadPoolNew(kSyncThreads);
  SyncJob job;
  job.items = std::move(items);
  job.dir = dir;
  ThreadPoolRun(b.pool, job.items.size() + (dir >= 0 ? 1 : 0), SyncItem, &job);
  return job.dir_err;
}

// Has the disk start on the first `n` bytes of `f`, a file of the batch.
void StartWriteback(DurableBatch& b, File* f, int64_t n) {
  if (!b.writeback) b.writeback = WritebackThreadNew();
  WritebackStart(b.writeback, f, n);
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

// Puts the list of an assembly that gets no final name in place, as the run
// would have left it: what is still missing, or, where its bytes could not
// be synced, the whole file.
void PutList(RunState& run, Entry& e) {
  HeldRanges all{{e.size, 1}};
  const std::string text = RangesText(e.outcome == kSyncFailed ? all : e.missing);
  e.list_err = PutPartInfo(run, e.info.c_str(), text, &e.list_failure);
}

// Names the assembly file of an assembly whose list is in place; one that
// cannot be named takes its list away again, which would speak of bytes no
// file holds.
void NameAssembly(RunState& run, Entry& e) {
  if (e.list_err != 0) return;
  e.assembly_err = FileLink(run.OutputDirHandle, e.file, e.assembly.c_str());
  if (e.assembly_err != 0) FileRemove(run.OutputDirHandle, e.info.c_str());
}

// The assembled files of `entries` that did not get their final names.
void AddUnnamed(std::vector<Entry>& entries, std::vector<Entry*>* unnamed) {
  for (Entry& e : entries) {
    if (e.assembled && e.outcome != kNamed) unnamed->push_back(&e);
  }
}

// Gives each assembly of `unnamed` what the run would have made of it: its
// list, then its assembly file under NAME.TMP, the list synced before the
// name stands beside it. A part of such a file that comes later finds it on
// disk, kept open while the lock is held.
void NameAssemblies(RunState& run, const std::vector<Entry*>& unnamed) {
  if (unnamed.empty()) return;
  bool put = false;
  for (Entry* e : unnamed) {
    PutList(run, *e);
    put = put || e->list_err == 0;
  }
  int dir_err = put ? OutputDirSync(run.OutputDirHandle) : 0;
  for (Entry* e : unnamed) {
    if (dir_err != 0 && e->list_err == 0) {
      // Not durable: the assembly file must not stand beside it.
      e->list_err = dir_err;
      e->list_failure =
          "AddPart: Cannot replace part-info file (" + e->info + ") [reason: " + std::to_string(dir_err) + "]";
      FileRemove(run.OutputDirHandle, e->info.c_str());
    }
    NameAssembly(run, *e);
  }
}

// The failures of giving an assembly its list and its NAME.TMP.
void SayAssemblyLeft(RunState& run, const Entry& e) {
  if (e.list_err != 0) {
    SayError(run, "%s", e.list_failure.c_str());
  } else if (e.assembly_err != 0) {
    SayError(run, "AutoDecode: Cannot create DesFile (%s)", e.assembly.c_str());
  }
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

// The batch's open assembly `assembly`, or nullptr.
Entry* FindOpen(DurableBatch& b, const std::string& assembly) {
  for (Entry& e : b.open) {
    if (e.assembly == assembly) return &e;
  }
  return nullptr;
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

// Where the batch fills while the run goes on: the batch before it, synced
// meanwhile, gets its names, and the one before that, whose names the
// directory's sync meanwhile made durable, is reported; the new batch is
// synced, with the directory, while the run decodes the next. Its open
// assemblies stay in the batch being filled.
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
  b.job = SyncJob();
  b.job.items = Pointers(b.syncing);
  b.job.dir = named ? run.OutputDirHandle : -1;
  WritebackWait(b.writeback);
  if (!b.pool) b.pool = ThreadPoolNew(kSyncThreads);
  ThreadPoolStart(b.pool, b.job.items.size() + (named ? 1 : 0), SyncItem, &b.job);
  b.job_running = true;
  // Their lines and those made from now on wait for them.
  HoldMessages();
}

// Writes out a batch that is full: where the run syncs, while the run goes
// on; else at once.
void FlushFull(RunState& run, DurableBatch& b) {
  if (run.Sync && !b.entries.empty()) {
    Rotate(run, b);
  } else {
    BatchFlush(run);
  }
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

bool BatchTakesAssembly(const RunState& run) {
  return run.Sync && run.OutputDirHandle >= 0 && !run.DebugMode && run.FileSize > 0 &&
         run.FileSize < kWriteAheadMin && !(run.TargetBase.empty() && run.TargetExt.empty()) &&
         !(run.Batch && run.Batch->no_nameless);
}

File* BatchNewAssembly(RunState& run, const DecodePaths& paths) {
  DurableBatch& b = Batch(run);
  if (b.Full()) FlushFull(run, b);
  File* f = FileCreateNameless(run.OutputDirHandle, paths.des_file.c_str());
  if (!f) {
    if (NamelessRefused(LastError())) b.no_nameless = true;
    return nullptr;
  }
  Start(b);
  Entry e;
  e.file = f;
  e.assembled = true;
  e.assembly = paths.des_file;
  e.info = paths.part_info;
  e.size = run.FileSize;
  e.missing = {{run.FileSize, 1}};
  e.lent = true;
  b.open.push_back(std::move(e));
  b.bytes += run.FileSize;
  return f;
}

void BatchDropAssembly(RunState& run, const DecodePaths& paths) {
  DurableBatch& b = Batch(run);
  Entry* e = FindOpen(b, paths.des_file);
  if (!e) return;
  FileClose(e->file);
  b.bytes -= e->size;
  b.open.erase(b.open.begin() + (e - b.open.data()));
  if (!b.Pending()) PrintHeldMessages(SIZE_MAX);
}

File* BatchFindAssembly(RunState& run, const DecodePaths& paths, int64_t* length) {
  if (!run.Batch) return nullptr;
  DurableBatch& b = *run.Batch;
  if (Entry* e = FindOpen(b, paths.des_file)) {
    *length = e->size;
    e->lent = true;
    return e->file;
  }
  // One assembled under that name is named, or given its assembly file
  // again, before its next part.
  for (const auto* list : {&b.entries, &b.syncing, &b.named}) {
    for (const Entry& e : *list) {
      if (e.assembled && e.assembly == paths.des_file) {
        BatchFlush(run);
        return nullptr;
      }
    }
  }
  return nullptr;
}

int BatchNarrowList(RunState& run, const DecodePaths& paths, int64_t first, int64_t last) {
  Entry* e = run.Batch ? FindOpen(*run.Batch, paths.des_file) : nullptr;
  if (!e) return -1;
  // A part of no byte takes nothing off the list (see AddPart).
  if (last < first) last = first - 1;
  return NarrowRanges(&e->missing, first, last);
}

void BatchAddAssembled(RunState& run, const DecodePaths& paths) {
  DurableBatch& b = *run.Batch;
  Entry* open = FindOpen(b, paths.des_file);
  if (!open) return;
  Entry e = std::move(*open);
  b.open.erase(b.open.begin() + (open - b.open.data()));
  e.target = run.TargetName;
  e.refused = IsWorkingName(run);
  e.mark = HeldMessages();
  StartWriteback(b, e.file, e.size);
  b.entries.push_back(std::move(e));
  if (b.Full()) FlushFull(run, b);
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
    SyncNow(b, std::move(items), -1);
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
  // Not complete: its failed sync is the failed write of its list, as the
  // run's lists report one.
  for (const Entry& e : open) {
    if (e.outcome == kSyncFailed) {
      SayError(run, "AddPart: Cannot write temporary part file (%s) [reason: %d]",
               TempPartInfoName(e.info.c_str()).c_str(), e.err);
    }
    SayAssemblyLeft(run, e);
  }
  // An assembly that now stands under its name is kept open for its next
  // part, as one opened from disk would be; one that a part is being decoded
  // into waits to be handed back.
  for (Entry& e : open) {
    if (e.lent) {
      b.returned.push_back(std::move(e));
      continue;
    }
    FileHandle f(e.file);
    if (e.list_err != 0 || e.assembly_err != 0 || !KeepOpenAssembly(run, e.assembly, e.size, &f)) continue;
    NoteListKnown(run, e.assembly);
  }
}

int BatchReturnAssembly(RunState& run, const DecodePaths& paths, FileHandle* des) {
  DurableBatch& b = *run.Batch;
  if (Entry* e = FindOpen(b, paths.des_file)) {
    e->lent = false;
    return kStillInBatch;
  }
  for (auto e = b.returned.begin(); e != b.returned.end(); ++e) {
    if (e->assembly != paths.des_file) continue;
    const bool named = e->list_err == 0 && e->assembly_err == 0;
    FileHandle f(e->file);
    b.returned.erase(e);
    if (!named) return kAssemblyLost;
    *des = std::move(f);
    return kNowOnDisk;
  }
  return kAssemblyLost;
}

bool BatchPending(const RunState& run) { return run.Batch && run.Batch->Pending(); }

void BatchFlushIfDue(RunState& run) {
  if (!BatchPending(run)) return;
  const auto waited = std::chrono::steady_clock::now() - run.Batch->since;
  if (HeldMessageBytes() >= kMaxHeldBytes || waited >= run.BatchWaitMax) {
    BatchFlush(run);
  }
}
