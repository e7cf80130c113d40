// What the two files of the batch share: scan/durable_batch.cpp, the batch
// and its writing out, and scan/batch_assemblies.cpp, the files in parts in
// it (see scan/durable_batch.h).
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/message.h"
#include "parts/held_list.h"
#include "platform/file.h"
#include "platform/thread_pool.h"
#include "platform/writeback.h"

struct RunState;

namespace batch {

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

}  // namespace batch

struct DurableBatch {
  // The batch being filled: the files decoded, in order, and the new
  // assemblies whose files are not complete yet, named as the run would have
  // named them when the batch is written out.
  std::vector<batch::Entry> entries;
  std::vector<batch::Entry> open;
  // The two batches before it, while the disk works on them: one whose
  // files are being synced, and one with its names given whose directory is
  // being synced, both by `job`, to be reported once it is done.
  std::vector<batch::Entry> syncing;
  std::vector<batch::Entry> named;
  batch::SyncJob job;
  bool job_running = false;
  // Assemblies written out while a part was decoded into them, to be handed
  // back when that part is done (BatchReturnAssembly).
  std::vector<batch::Entry> returned;
  std::string decode_tmp;  // the output directory's DECODE.TMP
  int64_t bytes = 0;
  // When the batch being filled began, or the batches last moved on.
  std::chrono::steady_clock::time_point since;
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
  bool Full() const { return entries.size() + open.size() >= batch::kMaxFiles || bytes >= batch::kMaxBytes; }

  ~DurableBatch() {
    WritebackWait(writeback);
    if (job_running) ThreadPoolWait(pool);
    if (Pending()) DropHeldMessages();
    for (auto* list : {&entries, &open, &syncing, &named, &returned})
      for (batch::Entry& e : *list) FileClose(e.file);
    ThreadPoolFree(pool);
    WritebackThreadFree(writeback);
  }
};

namespace batch {

// Whether the file of the trigger line just read may wait in the batch, as
// a single file or a file in parts: the run decodes into an output
// directory of its own handle, prints no debug lines, the file's announced
// size is below that of a file with a writer thread, its name has a last
// component, and the directory can hold files without a name.
bool MayWait(const RunState& run);

// The run's batch, made at its first use.
DurableBatch& Batch(RunState& run);

// Readies an empty batch for its first file: the messages made from now on
// wait with the files.
void Start(DurableBatch& b);

// Has the disk start on the first `n` bytes of `f`, a file of the batch.
void StartWriteback(DurableBatch& b, File* f, int64_t n);

// Writes out a batch that is full: where the run syncs, while the run goes
// on (the batch is synced while the next fills); else at once.
void FlushFull(RunState& run, DurableBatch& b);

// The assembled files of `entries` that did not get their final names.
void AddUnnamed(std::vector<Entry>& entries, std::vector<Entry*>* unnamed);

// Gives each assembly of `unnamed` what the run would have made of it: its
// list, then its assembly file under NAME.TMP, the list synced before the
// name stands beside it.
void NameAssemblies(RunState& run, const std::vector<Entry*>& unnamed);

// The failures of giving an assembly its list and its NAME.TMP.
void SayAssemblyLeft(RunState& run, const Entry& e);

// After the batch was written out: reports what became of its assemblies
// that were not complete, and keeps each that now stands under its name
// open for its next part, or, where a part is being decoded into it, for
// BatchReturnAssembly to hand back. Empties *open.
void LeaveOpenAssemblies(RunState& run, DurableBatch& b, std::vector<Entry>* open);

}  // namespace batch
