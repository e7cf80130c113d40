#include "scan/multipart.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/message.h"
#include "common/run_state.h"
#include "parts/part_info.h"
#include "platform/disk_space.h"
#include "platform/file.h"
#include "scan/final_move.h"
#include "scan/target_names.h"

namespace {

// Writes FileSize bytes of 0xFF from the start, in large writes. Returns
// false when a write failed, and at once, before any write, when the file
// system of `dir` has no room for them: a claimed size must not fill the
// disk.
bool FillAssembly(File* f, const char* dir, int64_t file_size) {
  if (!FitsOnDisk(dir, file_size)) return false;
  return FileFill(f, 0xFF, file_size);
}

// A failure to open or measure NAME.DEC or NAME.TMP other than its absence:
// the part is skipped and neither file touched.
int SkipUnreadable(RunState& run, const char* what, const char* path, int err) {
  SayError(run, "Cannot open %s (%s) [reason:%d]", what, path, err);
  return kPrepareSkip;
}

}  // namespace

int PrepareAssembly(RunState& run, const DecodePaths& paths, FileHandle* des) {
  const char* info = paths.part_info.c_str();
  const char* assembly = paths.des_file.c_str();
  int64_t info_length = -1;
  if (int err = MeasurePartInfo(info, &info_length); err != 0 && err != ENOENT)
    return SkipUnreadable(run, "part-info file", info, err);
  if (info_length == 0) {
    Say("Part#%3d duplicate for finished %s ", run.PartNumber, run.TargetName.c_str());
    return kPrepareSkip;
  }
  if (FileHandle f{FileOpenRegular(assembly, "r+b")}) {
    int64_t length = FileLength(f.get());
    if (length == run.FileSize) {
      *des = std::move(f);
      return kPrepareDecode;
    }
    if (length < 0) return SkipUnreadable(run, "the assembly file", assembly, LastError());
    SayError(run, "Size mismatch on target multipart file !(act:%ld, new:%ld) (%s)", static_cast<long>(length),
             static_cast<long>(run.FileSize), assembly);
    return kPrepareSkip;
  }
  if (LastError() != ENOENT) return SkipUnreadable(run, "the assembly file", assembly, LastError());

  // A new assembly. The list comes first: an assembly file is never without
  // one. The assembly file is filled where no name shows it and named only
  // when full, so that no kill leaves a short one behind.
  if (CreatePartInfo(run, info, run.FileSize) != 0) {
    SayError(run, "Cannot create part-info-file (%s)", info);
    return kPrepareSkip;
  }
  UnnamedFile f(FileCreateUnnamed(assembly));
  if (!f) {
    SayError(run, "AutoDecode: Cannot create DesFile (%s)", assembly);
    return kPrepareNoAssembly;
  }
  if (!FillAssembly(f.get(), run.OutputDir.c_str(), run.FileSize)) {
    SayError(run, "Could not create the target file (disk full?)");
    return kPrepareFillFailed;
  }
  if (FileLink(f.get(), assembly) != 0) {
    SayError(run, "AutoDecode: Cannot create DesFile (%s)", assembly);
    return kPrepareNoAssembly;
  }
  des->reset(f.release());
  return kPrepareDecode;
}

void CompleteAssembly(RunState& run, const DecodePaths& paths, const char* source_name) {
  const char* info = paths.part_info.c_str();
  int left = AddPart(run, info, run.PartBegin, run.PartEnd);
  if (left == 0) {
    Say("Complete multipart --> %s", run.TargetName.c_str());
    FinalMove(run, paths.des_file.c_str(), source_name, true);
    // Only now does the list go, whatever the move did: until the assembled
    // file has left NAME.TMP, NAME.DEC lists its last range, and the part
    // that completed it completes it again after a kill.
    if (int err = FileRemove(info)) {
      SayError(run, "Cannot remove part-info file (%s) [reason:%d]", info, err);
    }
  } else if (left > 0) {
    Say("Part#%3d: %s --> %s", run.PartNumber, source_name, paths.des_file.c_str());
  } else if (left == kAddPartFinished) {
    Say("Part#%3d of finished %s ", run.PartNumber, run.TargetName.c_str());
  }
}
