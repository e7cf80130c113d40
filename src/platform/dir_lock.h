// One run at a time in an output directory: a run holds an exclusive lock on
// the directory itself while it works on one encoded file, so that another
// run in the same directory waits and never sees its files half made.
#pragma once

// Locks the directory `dir` ('\' counts as '/'; empty for the current
// directory), waiting as long as another process holds it. Returns a handle
// for DirUnlock, or -1 when the directory cannot be locked (a file system
// that refuses the lock is used without it).
int DirLock(const char* dir);

// Releases a lock from DirLock; -1 is no lock.
void DirUnlock(int handle);
