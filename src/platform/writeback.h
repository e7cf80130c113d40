// A thread that asks the system to start writing files to disk
// (FileStartWriteback) on the caller's behalf: where the disk's queue is
// full that request waits, and the caller, which decodes the next file
// meanwhile, need not. A thread that cannot be made leaves every request to
// the caller's thread, at once.
#pragma once
#include <cstdint>

struct File;
struct WritebackThread;

// A writeback thread, started at its first request; nullptr only when no
// memory is left, which the calls below take as a thread that cannot start.
WritebackThread* WritebackThreadNew();

// Has the first `n` bytes of `f` started on their way to disk. `f` stays
// open, and is not synced or written, until WritebackWait has returned.
void WritebackStart(WritebackThread* t, File* f, int64_t n);

// Returns once every request made so far has been made of the system.
void WritebackWait(WritebackThread* t);

// Ends the thread, after its requests; nullptr is let through.
void WritebackThreadFree(WritebackThread* t);
