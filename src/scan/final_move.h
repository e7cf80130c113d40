#pragma once

struct RunState;

// Gives the closed DesFile its final name TargetName, never replacing an
// existing file. On success prints "Decoded:  SOURCE --> TARGET" for a single
// part, "Decoded multipart --> TARGET" for an assembled file. A failure is
// reported and counted, and the DesFile keeps its temporary name.
// Returns 0 on success, the error number otherwise.
int FinalMove(RunState& run, const char* des_path, const char* source_name, bool multipart);
