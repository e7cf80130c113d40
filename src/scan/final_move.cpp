#include "scan/final_move.h"

#include <cerrno>

#include "common/message.h"
#include "common/run_state.h"
#include "platform/file.h"
#include "platform/kept_file.h"
#include "platform/output_dir.h"
#include "scan/durable_batch.h"
#include "scan/target_names.h"

int FinalMove(RunState& run, const char* des_path, const char* source_name, bool multipart) {
  // The files decoded before this one get their names first.
  BatchFlush(run);
  const char* target = run.TargetName.c_str();
  if (IsWorkingName(run)) {
    // Such a name would be taken for an assembly or a list by a later part,
    // or emptied by the next decode: refused like an existing name.
    SayError(run, "Name refused, the decoder keeps its own files under it: (%s)", target);
    return EEXIST;
  }
  int err = FileRenameNoReplace(run.OutputDirHandle, des_path, target);
  // The new name is made durable before the run says that it is there.
  if (err == 0 && run.Sync && run.OutputDirHandle >= 0) {
    if (int sync_err = OutputDirSync(run.OutputDirHandle)) {
      SayError(run, "Cannot sync the output directory (%s) [reason:%d]", target, sync_err);
      return sync_err;
    }
  }
  if (err == EEXIST) {
    SayError(run, "File exists already: (%s)", target);
  } else if (err != 0) {
    SayError(run, "Cannot create target file (%s) [reason: %d]", target, err);
  } else if (multipart) {
    SayDone(run, "Decoded multipart --> %s", target);
  } else {
    SayDone(run, "Decoded:  %s --> %s", source_name, target);
  }
  return err;
}
