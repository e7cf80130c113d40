#include "scan/multipart.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "common/message.h"
#include "common/run_state.h"
#include "decode/crc32.h"
#include "decode/jexodecode.h"
#include "parts/add_part.h"
#include "parts/part_info.h"
#include "platform/disk_space.h"
#include "platform/file.h"
#include "platform/kept_file.h"
#include "scan/durable_batch.h"
#include "scan/final_move.h"
#include "scan/open_assemblies.h"
#include "scan/target_names.h"

namespace {

// The assembled file is read back for its CRC in blocks of this size.
constexpr size_t kReadBackBlock = 1 << 20;

// The size from which an assembly's blocks are laid out before its fill.
constexpr int64_t kAllocateFrom = 1 << 20;

// Writes FileSize bytes of 0xFF from the start, in large writes. Returns
// false when a write failed, and at once, before any write, when the file
// system of `dir` has no room for them: a claimed size must not fill the
// disk. With `sync_length`, the length is synced first.
bool FillAssembly(RunState& run, File* f, int64_t file_size, bool sync_length) {
  if (!FitsOnDisk(run.OutputDirHandle, run.OutputDir.c_str(), file_size)) return false;
  // A large one has its blocks laid out first, which halves the fill's time
  // (256 MiB: 24 ms in place of 38 ms). That is no more than the fill takes,
  // and the fill writes every byte, so a failure is left to the fill.
  if (file_size >= kAllocateFrom) FileAllocate(f, file_size);
  if (sync_length && file_size > 0 && (!FileSetLength(f, file_size) || FileSync(f) != 0)) return false;
  return FileFill(f, 0xFF, file_size);
}

// Makes the assembled file durable before it gets its name (where the run
// syncs). A failure is a failed write of its last part: reported and
// counted, and the file keeps its temporary name and its list.
bool SyncAssembled(RunState& run, const char* assembly) {
  if (!run.Sync) return true;
  int err = FileSyncKept(run.OutputDirHandle, assembly);
  if (err == 0) return true;
  SayError(run, "Cannot write a part (fdatasync failed) [reason:%d]", err);
  return false;
}

// The CRC-32 of the assembled file: from the CRCs of its parts where this
// run wrote every one of them in order from its first byte, else by reading
// it back once. Returns false after reporting a failed read, which counts
// the file as stored with errors.
bool AssembledCrc(RunState& run, const char* assembly, File* batched, uint32_t* value) {
  if (run.InOrderAssembly == assembly && run.InOrderNext - 1 == run.FileSize) {
    *value = run.InOrderCrc;
    return true;
  }
  // The batch's assembly file has no name to open it by: it is read from its
  // start.
  FileHandle opened;
  File* f = batched;
  if (!f) {
    opened.reset(FileOpenRegular(run.OutputDirHandle, assembly, "rb"));
    f = opened.get();
  } else if (!FileSeek(f, 0)) {
    f = nullptr;
  }
  std::unique_ptr<unsigned char[]> block(new unsigned char[kReadBackBlock]);
  Crc32 crc;
  long got = f ? 0 : -1;
  while (f && (got = FileRead(f, block.get(), kReadBackBlock)) > 0) {
    Crc32Update(&crc, block.get(), static_cast<size_t>(got));
  }
  if (got < 0) {
    SayError(run, "Cannot read the assembled file back (%s) [reason:%d]", assembly, LastError());
    run.ErrorFileCount++;
    return false;
  }
  *value = Crc32Value(&crc);
  return true;
}

// The whole file's CRC-32 (crc32= on the end line of the part that
// completed it), checked against the assembled file. A mismatch is reported
// and counted as a file with errors; the file still gets its name, as a
// damaged single-part file does.
void CheckWholeFile(RunState& run, const char* assembly, File* batched, const DecodeResult& result) {
  uint32_t value;
  if (!result.file_crc_given || !AssembledCrc(run, assembly, batched, &value)) return;
  if (value != result.file_crc) {
    SayError(run, "Corrupt multipart file - CRC mismatch (%s)", run.TargetName.c_str());
    run.ErrorFileCount++;
  }
}

// An assembly file of another length than the part's file has: the part is
// skipped and neither file touched.
int SkipSizeMismatch(RunState& run, int64_t length, const char* assembly) {
  SayError(run, "Size mismatch on target multipart file !(act:%ld, new:%ld) (%s)", static_cast<long>(length),
           static_cast<long>(run.FileSize), assembly);
  return kPrepareSkip;
}

// A failure to open or measure NAME.DEC or NAME.TMP other than its absence:
// the part is skipped and neither file touched.
int SkipUnreadable(RunState& run, const char* what, const char* path, int err) {
  SayError(run, "Cannot open %s (%s) [reason:%d]", what, path, err);
  return kPrepareSkip;
}

// PrepareInBatch found no room in the batch: the assembly is made on disk.
constexpr int kNotInBatch = -1;

// A new assembly in the batch (BatchNewAssembly), filled. Returns
// kPrepareDecode with it in *batched; where the fill fails,
// kPrepareFillFailed, or kPrepareSkip when the list cannot be created,
// after the list is made as a new assembly on disk leaves it; kNotInBatch
// where the batch can make none.
int PrepareInBatch(RunState& run, const DecodePaths& paths, File** batched) {
  File* f = BatchNewAssembly(run, paths);
  if (!f) return kNotInBatch;
  if (!FillAssembly(run, f, run.FileSize, false)) {
    BatchDropAssembly(run, paths);
    if (CreatePartInfo(run, paths.part_info.c_str(), run.FileSize) != 0) {
      SayError(run, "Cannot create part-info-file (%s)", paths.part_info.c_str());
      return kPrepareSkip;
    }
    SayError(run, "Could not create the target file (disk full?)");
    return kPrepareFillFailed;
  }
  run.InOrderAssembly = paths.des_file;
  run.InOrderNext = 1;
  run.InOrderCrc = 0;
  *batched = f;
  return kPrepareDecode;
}

}  // namespace

int PrepareAssembly(RunState& run, const DecodePaths& paths, FileHandle* des, File** batched) {
  const char* info = paths.part_info.c_str();
  const char* assembly = paths.des_file.c_str();
  *batched = nullptr;
  int64_t batched_length = 0;
  if (File* f = BatchFindAssembly(run, paths, &batched_length)) {
    if (batched_length == run.FileSize) {
      *batched = f;
      return kPrepareDecode;
    }
    return SkipSizeMismatch(run, batched_length, assembly);
  }
  // Kept open since an earlier part of this lock's hold, with its list on
  // disk: neither needs a look.
  OpenAssembly* kept = FindOpenAssembly(run, paths.des_file);
  int64_t info_length = -1;
  if (kept && kept->list_known) {
    info_length = 1;
  } else if (int err = MeasurePartInfo(run, info, &info_length); err != 0 && err != ENOENT) {
    return SkipUnreadable(run, "part-info file", info, err);
  }
  if (info_length == 0) {
    SayDone(run, "Part#%3d duplicate for finished %s ", run.PartNumber, run.TargetName.c_str());
    return kPrepareSkip;
  }
  if (kept) {
    if (kept->length == run.FileSize) {
      *des = LendOpenAssembly(run, kept);
      return kPrepareDecode;
    }
    return SkipSizeMismatch(run, kept->length, assembly);
  }
  if (FileHandle f{FileOpenRegular(run.OutputDirHandle, assembly, "r+b")}) {
    int64_t length = FileLength(f.get());
    if (length == run.FileSize) {
      *des = std::move(f);
      return kPrepareDecode;
    }
    if (length < 0) return SkipUnreadable(run, "the assembly file", assembly, LastError());
    return SkipSizeMismatch(run, length, assembly);
  }
  if (LastError() != ENOENT) return SkipUnreadable(run, "the assembly file", assembly, LastError());
  // Nothing of it on disk: made in the batch where it may be, so that a file
  // whose parts all come before the batch is written out needs neither.
  if (info_length < 0 && BatchTakesAssembly(run) &&
      FileIsAbsent(run.OutputDirHandle, TempPartInfoName(info).c_str())) {
    int prepared = PrepareInBatch(run, paths, batched);
    if (prepared != kNotInBatch) return prepared;
  }

  // A new assembly. The list comes first: an assembly file is never without
  // one. The assembly file is filled where no name shows it and named only
  // when full, so that no kill leaves a short one behind.
  if (CreatePartInfo(run, info, run.FileSize) != 0) {
    SayError(run, "Cannot create part-info-file (%s)", info);
    return kPrepareSkip;
  }
  UnnamedFile f(FileCreateUnnamed(run.OutputDirHandle, assembly));
  if (!f) {
    return CannotCreateDesFile(run, assembly);  // kPrepareNoAssembly
  }
  run.InOrderAssembly.clear();
  // Its length is on disk before it is named: a power loss must not leave a
  // short assembly file, which every later part would meet as a size
  // mismatch. The 0xFF bytes themselves are synced with the parts' (before a
  // list records any): synced apart, the disk would write the file twice.
  if (!FillAssembly(run, f.get(), run.FileSize, run.Sync)) {
    SayError(run, "Could not create the target file (disk full?)");
    return kPrepareFillFailed;
  }
  if (FileLink(run.OutputDirHandle, f.get(), assembly) != 0) {
    return CannotCreateDesFile(run, assembly);  // kPrepareNoAssembly
  }
  des->reset(f.release());
  run.InOrderAssembly = assembly;
  run.InOrderNext = 1;
  run.InOrderCrc = 0;
  return kPrepareDecode;
}

void NoteDecodedPart(RunState& run, const DecodePaths& paths, int reason, const DecodeResult& result) {
  if (run.InOrderAssembly != paths.des_file) return;
  const bool written = result.part_written >= 0;
  if (written && result.part_begin == run.InOrderNext) {
    // The bytes written, not the range: a part with a negative number may
    // bring fewer.
    run.InOrderCrc = Crc32Combine(run.InOrderCrc, result.part_crc, static_cast<uint64_t>(result.part_written));
    run.InOrderNext = result.part_begin + result.part_written;
  } else if (written || reason == kDecodePartWriteFailed) {
    // Written out of order, or maybe in part: the file is read back.
    run.InOrderAssembly.clear();
  }
}

void CompleteAssembly(RunState& run, const DecodePaths& paths, const char* source_name, File* batched,
                      const DecodeResult& result) {
  const char* info = paths.part_info.c_str();
  // The batch holds the list of an assembly of its own.
  int left = batched ? BatchNarrowList(run, paths, run.PartBegin, run.PartEnd)
                     : AddPart(run, info, run.PartBegin, run.PartEnd);
  if (left == 0) {
    // Done with the assembly file: closed before it is synced and named.
    if (!CloseOpenAssembly(run, paths.des_file)) return;
    SayDone(run, "Complete multipart --> %s", run.TargetName.c_str());
    if (batched) {
      // Synced and named with the batch.
      CheckWholeFile(run, paths.des_file.c_str(), batched, result);
      run.InOrderAssembly.clear();
      BatchAddAssembled(run, paths);
      return;
    }
    // The lists on disk catch up first: should the move fail, this file's
    // list names only its last range, and a rerun over the last part's
    // message gives the assembled file its name.
    WritePartLists(run);
    if (!SyncAssembled(run, paths.des_file.c_str())) return;
    CheckWholeFile(run, paths.des_file.c_str(), nullptr, result);
    run.InOrderAssembly.clear();
    // The list goes only once the assembled file has its name: until then
    // NAME.DEC lists its last range, so that after a kill or a failed move
    // (an existing name, a refusal) a rerun over the same messages, once the
    // cause is gone, completes it again and gives it its name.
    if (FinalMove(run, paths.des_file.c_str(), source_name, true) != 0) return;
    if (int err = FileRemove(run.OutputDirHandle, info)) {
      SayError(run, "Cannot remove part-info file (%s) [reason:%d]", info, err);
    } else {
      run.DirSyncOwed = true;
    }
  } else if (left > 0) {
    // Its list is on disk or held, and no other run removes it while the
    // lock is held: the next part need not measure it.
    NoteListKnown(run, paths.des_file);
    SayDone(run, "Part#%3d: %s --> %s", run.PartNumber, source_name, paths.des_file.c_str());
    if (!batched && PartListsDue(run)) WritePartLists(run);
  } else if (left == kAddPartFinished) {
    SayDone(run, "Part#%3d of finished %s ", run.PartNumber, run.TargetName.c_str());
  }
}
