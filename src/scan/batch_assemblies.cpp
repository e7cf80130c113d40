// The files in parts of the batch: a new assembly made without a name, its
// parts decoded into it, its wait for its final name, and the list and
// NAME.TMP it gets where it has none (see scan/durable_batch.h).
#include <string>
#include <utility>
#include <vector>

#include "common/message.h"
#include "common/run_state.h"
#include "parts/held_list.h"
#include "parts/part_info.h"
#include "platform/file.h"
#include "platform/kept_file.h"
#include "platform/output_dir.h"
#include "scan/auto_decode.h"
#include "scan/durable_batch.h"
#include "scan/durable_batch_impl.h"
#include "scan/open_assemblies.h"
#include "scan/target_names.h"

using namespace batch;

namespace {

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

// The batch's open assembly `assembly`, or nullptr.
Entry* FindOpen(DurableBatch& b, const std::string& assembly) {
  for (Entry& e : b.open) {
    if (e.assembly == assembly) return &e;
  }
  return nullptr;
}

}  // namespace

namespace batch {

void AddUnnamed(std::vector<Entry>& entries, std::vector<Entry*>* unnamed) {
  for (Entry& e : entries) {
    if (e.assembled && e.outcome != kNamed) unnamed->push_back(&e);
  }
}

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

void SayAssemblyLeft(RunState& run, const Entry& e) {
  if (e.list_err != 0) {
    SayError(run, "%s", e.list_failure.c_str());
  } else if (e.assembly_err != 0) {
    SayError(run, "AutoDecode: Cannot create DesFile (%s)", e.assembly.c_str());
  }
}

void LeaveOpenAssemblies(RunState& run, DurableBatch& b, std::vector<Entry>* open) {
  // Not complete: its failed sync is the failed write of its list, as the
  // run's lists report one.
  for (const Entry& e : *open) {
    if (e.outcome == kSyncFailed) {
      SayError(run, "AddPart: Cannot write temporary part file (%s) [reason: %d]",
               TempPartInfoName(e.info.c_str()).c_str(), e.err);
    }
    SayAssemblyLeft(run, e);
  }
  // An assembly that now stands under its name is kept open for its next
  // part, as one opened from disk would be; one that a part is being decoded
  // into waits to be handed back.
  for (Entry& e : *open) {
    if (e.lent) {
      b.returned.push_back(std::move(e));
      continue;
    }
    FileHandle f(e.file);
    if (e.list_err != 0 || e.assembly_err != 0 || !KeepOpenAssembly(run, e.assembly, e.size, &f)) continue;
    NoteListKnown(run, e.assembly);
  }
  open->clear();
}

}  // namespace batch

bool BatchTakesAssembly(const RunState& run) { return run.Sync && run.FileSize > 0 && MayWait(run); }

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
