// One run at a time in an output directory: a run holds an exclusive lock on
// the directory itself from the first encoded file it meets to its end,
// so that another run in the same directory waits and never sees its files
// half made.
#pragma once

// Takes the lock on the directory handle `dir` (platform/output_dir.h)
// without waiting. Returns 0 when it is held now, EWOULDBLOCK when another
// process holds it, or another errno when the directory cannot be locked (a
// file system that refuses the lock is used without it).
int DirTryLock(int dir);

// Takes the lock, waiting as long as another process holds it. Returns 0 or
// the errno of a directory that cannot be locked.
int DirLockWait(int dir);

// Releases the lock taken on `dir`.
void DirUnlock(int dir);
