#include "scan/final_move.h"

#include <cerrno>

#include "common/message.h"
#include "common/run_state.h"
#include "platform/file.h"
#include "platform/kept_file.h"
#include "platform/output_dir.h"
#include "scan/durable_batch.h"
#include "scan/target_names.h"

void SayMoveOutcome(RunState& run, const MoveOutcome& m) {
  if (m.refused) {
    SayError(run, "Name refused, the decoder keeps its own files under it: (%s)", m.target);
  } else if (m.err == 0 && m.dir_err != 0) {
    SayError(run, "Cannot sync the output directory (%s) [reason:%d]", m.target, m.dir_err);
  } else if (m.err == EEXIST) {
    SayError(run, "File exists already: (%s)", m.target);
  } else if (m.err != 0) {
    SayError(run, "Cannot create target file (%s) [reason: %d]", m.target, m.err);
  } else if (m.multipart) {
    SayDone(run, "Decoded multipart --> %s", m.target);
  } else {
    SayDone(run, "Decoded:  %s --> %s", m.source_name, m.target);
  }
}

int FinalMove(RunState& run, const char* des_path, const char* source_name, bool multipart) {
  // The files decoded before this one get their names first.
  BatchFlush(run);
  MoveOutcome m{run.TargetName.c_str(), source_name, multipart};
  // Such a name would be taken for an assembly or a list by a later part,
  // or emptied by the next decode: refused like an existing name.
  m.refused = IsWorkingName(run);
  if (!m.refused) {
    m.err = FileRenameNoReplace(run.OutputDirHandle, des_path, m.target);
    // The new name is made durable before the run says that it is there.
    if (m.err == 0 && run.Sync && run.OutputDirHandle >= 0) m.dir_err = OutputDirSync(run.OutputDirHandle);
  }
  SayMoveOutcome(run, m);
  return m.refused ? EEXIST : m.err != 0 ? m.err : m.dir_err;
}
