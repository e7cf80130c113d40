// The assembly files a run keeps open between the parts of their files.
//
// While the run holds the output directory's lock no other run can change an
// assembly file or its list, so what the run found when it opened them still
// holds at the file's next part: the assembly's length, and that NAME.DEC
// holds a list. A part then costs the write of its bytes alone, with no open,
// measure or close of either file. A few assemblies are kept, the least
// recently used closed first when another one comes; every one is closed
// when its file completes, when a part of it fails, and when the lock goes
// (ReleaseOutputDir, UnlockOutputDir), after which each is opened and
// measured again at its next part, as another run may have changed it
// meanwhile.
#pragma once
#include <cstdint>
#include <string>

#include "platform/file.h"

struct OpenAssembly;
struct RunState;

// The assembly file `path` if the run keeps it open, marked as used;
// nullptr otherwise.
OpenAssembly* FindOpenAssembly(RunState& run, const std::string& path);

// Takes a kept assembly out of the run's keeping, to decode a part into it.
FileHandle LendOpenAssembly(RunState& run, OpenAssembly* kept);

// After a part was decoded into the assembly file `path` (`length` bytes
// long): where the run holds the lock, keeps *des open for the file's next
// part and returns true, *des then empty; false, *des untouched, otherwise.
// The least recently used assembly goes when too many are kept, and a
// failure to close it is reported and counted as "Cannot write a part (close
// failed) [reason:%d]".
bool KeepOpenAssembly(RunState& run, const std::string& path, int64_t length, FileHandle* des);

// Notes that the list of the kept assembly `path` is on disk, not empty.
void NoteListKnown(RunState& run, const std::string& path);

// Closes the kept assembly `path`, if kept. Returns false after reporting and
// counting a failed close, as KeepOpenAssembly does.
bool CloseOpenAssembly(RunState& run, const std::string& path);

// Closes every kept assembly, reporting each failure.
void CloseOpenAssemblies(RunState& run);
