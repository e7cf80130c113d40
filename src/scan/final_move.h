#pragma once

struct RunState;

// How the giving of a final name ended, for its report.
struct MoveOutcome {
  const char* target;
  const char* source_name;
  bool multipart = false;
  bool refused = false;  // the name is one of the decoder's own: not tried
  int err = 0;           // of giving the name; EEXIST where one stands there
  int dir_err = 0;       // of the directory's sync after the name was given
};

// Reports the outcome as the final move does: "Name refused, ...", "Cannot
// sync the output directory ...", "File exists already: ...", "Cannot
// create target file ...", or the success line; every failure counted.
void SayMoveOutcome(RunState& run, const MoveOutcome& m);

// Gives the closed DesFile its final name TargetName, never replacing an
// existing file. On success prints "Decoded:  SOURCE --> TARGET" for a single
// part, "Decoded multipart --> TARGET" for an assembled file. A failure is
// reported and counted, and the DesFile keeps its temporary name.
// Returns 0 on success, the error number otherwise.
int FinalMove(RunState& run, const char* des_path, const char* source_name, bool multipart);
