// One run at a time in an output directory: the lock is taken at the first
// encoded file the run meets and held until the run ends, or until it waits
// for its input between encoded files, the lists of its parts on disk: a
// run's lists are written once a second, not after every part or
// sourcefile, and no other run may see them lag meanwhile.
#pragma once

struct RunState;

// LockOutputDir's refusal: nothing of the encoded file goes into the
// directory.
constexpr int kLockRefused = 1;

// Takes the output directory's lock unless the run holds it already. A run
// that has to wait for it more than about a second says so once, on
// standard error, naming the directory; a file system that refuses the lock
// is used without it. Returns 0, or kLockRefused for a directory reached by
// a path handle (one that may be written but not listed), reported with
// TargetName and counted.
int LockOutputDir(RunState& run);

// Releases the lock if the run holds it.
void UnlockOutputDir(RunState& run);

// Before the run waits for its input with nothing of a file in flight: its
// lists go to disk, the NAME.DES files it kept are removed, and the lock is
// released, to be taken again at its next encoded file. An assembly filled in
// order is read back when it completes, since another run may write it
// meanwhile.
void ReleaseOutputDir(RunState& run);
