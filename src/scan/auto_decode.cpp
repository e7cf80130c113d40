#include "scan/auto_decode.h"

#include <cstring>

#include "common/message.h"
#include "common/read_line.h"
#include "common/run_state.h"
#include "common/source_line.h"
#include "decode/jexodecode.h"
#include "parts/part_info.h"
#include "platform/file.h"
#include "platform/kept_file.h"
#include "scan/durable_batch.h"
#include "scan/output_lock.h"
#include "scan/final_move.h"
#include "scan/multipart.h"
#include "scan/open_assemblies.h"
#include "scan/target_names.h"

namespace {

// What became of one encoded file: the scan goes on, or AutoDecode returns
// kAutoDecodeNoDesFile or kAutoDecodeFillFailed with the rest unread.
constexpr int kScanOn = kAutoDecodeDone;

// Closes the DesFile, a single part's made durable first (when the run
// syncs); a part's bytes are synced before the list records them
// (WritePartLists) or the assembled file gets its name. A failed sync or
// close is a failed write: reported and counted as the decoder reports one,
// and the decode ends with the decoder's result for it, so that no success
// line follows.
int FinishDesFile(RunState& run, FileHandle* des, bool multipart) {
  int err = run.Sync && !multipart && !run.ToStdout ? FileSync(des->get()) : 0;
  const char* what = "fdatasync";
  int close_err = FileClose(des->release());
  if (err == 0 && close_err != 0) {
    err = close_err;
    what = "close";
  }
  if (err == 0) return kDecodeOk;
  if (multipart) {
    SayError(run, "Cannot write a part (%s failed) [reason:%d]", what, err);
    return kDecodePartWriteFailed;
  }
  SayError(run, "Error in writing decoded file (code=%d)", err);
  return kDecodeWriteFailed;
}

// A single file of kWriteAheadMin or more is written by a thread of its own
// while it is decoded, and one of kReserveMin or more has its disk blocks
// reserved ahead of its writes; below them neither pays. Debug mode writes
// on the decoder's thread, so that a failed write comes right behind the
// read that filled its buffer, among the read's messages.
constexpr int64_t kReserveMin = 1 << 20;

// Readies the DesFile of a single file for its decode: a large one has its
// blocks reserved a step ahead of its writes, up to its size= and what the
// rest of the sourcefile can hold (a pipe tells no length and gets nothing),
// and gets its writer thread. A file of the batch has no name to leave its
// reservation under, and is given none.
void PrepareDesFile(RunState& run, File* des, File* source, bool batched) {
  // Synced before its name: the disk may start on it while it is decoded.
  if (run.Sync) FileWriteBehind(des);
  if (batched || run.FileSize < kReserveMin) return;
  FileReserveAhead(des, source, run.FileSize);
  if (run.FileSize >= kWriteAheadMin && !run.DebugMode) FileWriteAhead(des);
}

// One encoded file whose trigger line has been read and its names formed:
// from the checks of what lies on disk through the decode and the final move.
int DecodeOne(RunState& run, const DecodePaths& paths, File* source, LineReader* reader, const char* source_name) {
  const bool multipart = run.PartNumber != 0;
  FileHandle des;
  bool batched = false;  // a file without a name, to join the batch
  File* batched_assembly = nullptr;  // a file in parts the batch keeps
  if (run.ToStdout) {
    if (multipart) {
      SayError(run, "Part refused, a file in parts is gathered in the output directory: (%s)", run.TargetName.c_str());
      return kScanOn;
    }
    des.reset(FileOpenStandardOutput());
    if (!des) return CannotCreateDesFile(run, "-");
  } else if (!multipart) {
    if (BatchTakes(run)) des.reset(BatchOpenDesFile(run, paths));
    batched = des != nullptr;
    if (!batched) {
      // DECODE.TMP takes no second file while the batch's may still become it.
      BatchFlush(run);
      des.reset(FileOpenRegular(run.OutputDirHandle, paths.des_file.c_str(), "w+b"));
    }
    if (!des) {
      return CannotCreateDesFile(run, paths.des_file.c_str());
    }
    PrepareDesFile(run, des.get(), source, batched);
  } else {
    if (IsSinglePartTemp(run)) {
      SayError(run, "Name refused, its parts would be gathered in DECODE.TMP: (%s)", run.TargetName.c_str());
      return kScanOn;
    }
    int prepared = PrepareAssembly(run, paths, &des, &batched_assembly);
    if (prepared == kPrepareSkip) return kScanOn;
    if (prepared != kPrepareDecode) return prepared;
    run.TouchedParts[paths.part_info] = {run.TargetName, run.FileSize};
  }
  ProgressBegin(&run.Progress, multipart ? -1 : run.FileSize);
  DecodeResult result;
  File* into = batched_assembly ? batched_assembly : des.get();
  int reason = Jexodecode(run, into, reader, run.LineLength, run.FileSize, run.PartNumber, &result);
  ProgressEnd(&run.Progress);
  // The part line's range stays in the run until the next part line.
  if (result.part_end_read) run.PartEnd = result.part_end;
  if (result.part_begin_read) run.PartBegin = result.part_begin;
  if (multipart) NoteDecodedPart(run, paths, reason, result);
  if (batched_assembly && BatchReturnAssembly(run, paths, &des) != kStillInBatch) {
    // The batch was written out while the part waited for its input: its
    // assembly stands on disk now, or is gone, as was reported.
    batched_assembly = nullptr;
    if (!des) return kScanOn;
  }
  if (batched) {
    // Synced, named and reported with the batch, or kept as DECODE.TMP.
    if (reason == kDecodeOk) {
      reason = BatchAdd(run, des.release(), paths, source_name);
    } else {
      BatchKeepAsDecodeTmp(run, des.release(), paths);
    }
    if (reason == kDecodeOk) return kScanOn;
  } else if (batched_assembly) {
    // Kept by the batch, whatever became of the part.
  } else if (reason == kDecodeOk) {
    // An assembly file stays open for the file's next part while the lock is held.
    if (!multipart || !KeepOpenAssembly(run, paths.des_file, run.FileSize, &des)) {
      reason = FinishDesFile(run, &des, multipart);
    }
  } else {
    // Every byte handed to the DesFile was flushed by the decoder, or its
    // failure reported there; nothing names what it holds.
    des.reset();
  }
  if (reason != kDecodeOk) {
    SayFailure(run, "Jexodecode failed (reason: %d)", reason);
    return kScanOn;
  }
  if (run.DebugMode) Say("Jexodecode successful");
  // Written to standard output: there is no name to give.
  if (run.ToStdout) {
    SayDone(run, "Decoded:  %s --> - (%s)", source_name, run.TargetName.c_str());
    return kScanOn;
  }

  if (multipart) {
    CompleteAssembly(run, paths, source_name, batched_assembly, result);
  } else {
    FinalMove(run, paths.des_file.c_str(), source_name, false);
  }
  return kScanOn;
}

void FlushBeforeWait(void* run) { BatchFlush(*static_cast<RunState*>(run)); }

// The scan of one open sourcefile; `source_name` is the name that the
// messages show.
int ScanSource(RunState& run, File* source, const char* source_name) {
  LineReader reader;
  LineReaderInit(&reader, source);
  reader.name = source_name;
  // Files that wait in the batch do not wait for the input too.
  reader.before_wait = FlushBeforeWait;
  reader.before_wait_arg = &run;
  char line[kScanLineBuffer];
  DecodePaths paths;

  int result = kAutoDecodeDone;
  for (;;) {
    // Nothing of a file is in flight between encoded files: a run that is to
    // wait for its input reports the files it decoded and gives the folder
    // to other runs meanwhile.
    BatchFlushIfDue(run);
    if ((run.DirLocked || BatchPending(run)) && LineReaderWouldWait(&reader, kScanLineBuffer - 1)) {
      BatchFlush(run);
      ReleaseOutputDir(run);
    }
    if (ReadSourceLine(run, &reader, line, kScanLineBuffer) < 0) break;
    if (!HasPrefix(line, kTriggerPrefix)) continue;
    if (run.DebugMode) {
      SayEmptyLine();
      Say("Trigger: %s", line);
    }
    if (ReadTriggerFields(run, line) != 0) continue;
    run.EncodedFound++;
    if (FormNames(run, &paths) != 0) continue;
    if (run.DebugMode) Say("DesFileName = (%s%s)", run.TargetBase.c_str(), run.TargetExt.c_str());
    // Another run in the same directory waits until this run is done; one
    // that writes to standard output keeps nothing there. A directory that
    // cannot be locked gets nothing: the file is passed over.
    if (!run.ToStdout && LockOutputDir(run) != 0) continue;
    result = DecodeOne(run, paths, source, &reader, source_name);
    if (result != kScanOn) break;
  }
  return result;
}

// Reports a sourcefile that cannot be opened.
int CannotOpen(RunState& run, const char* source_name) {
  SayError(run, "Cannot open sourcefile (%s) [reason:%d]", source_name, LastError());
  return kAutoDecodeNoSource;
}

}  // namespace

int CannotCreateDesFile(RunState& run, const char* path) {
  SayError(run, "AutoDecode: Cannot create DesFile (%s)", path);
  return kAutoDecodeNoDesFile;
}

int AutoDecode(RunState& run, const char* source_name) {
  FileHandle source(FileOpen(source_name, "rb"));
  if (!source) return CannotOpen(run, source_name);
  return ScanSource(run, source.get(), source_name);
}

int AutoDecodeStandardInput(RunState& run) {
  FileHandle source(FileOpenStandardInput());
  if (!source) return CannotOpen(run, kStandardInputName);
  return ScanSource(run, source.get(), kStandardInputName);
}

void AutoDecodeFinish(RunState& run) {
  BatchFlush(run);
  WritePartLists(run);
  if (!run.SparePartFiles.empty()) {
    // Under the lock, as the parts write them: a run in the same directory
    // that is just rewriting one of them is not disturbed.
    if (LockOutputDir(run) == 0) RemoveSparePartFiles(run);
  }
  UnlockOutputDir(run);
}
