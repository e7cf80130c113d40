#include "scan/final_move.h"

#include <cerrno>

#include "common/message.h"
#include "common/run_state.h"
#include "platform/file.h"

int FinalMove(RunState& run, const char* des_path, const char* source_name, bool multipart) {
  const char* target = run.TargetName.c_str();
  int err = FileRenameNoReplace(des_path, target);
  if (err == EEXIST) {
    SayError(run, "File exists already: (%s)", target);
  } else if (err != 0) {
    SayError(run, "Cannot create target file (%s) [reason: %d]", target, err);
  } else if (multipart) {
    Say("Decoded multipart --> %s", target);
  } else {
    Say("Decoded:  %s --> %s", source_name, target);
  }
  return err;
}
