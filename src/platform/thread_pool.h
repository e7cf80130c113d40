// A few threads that run the same small task over many items at once: the
// syncs of a batch of decoded files, which the disk serves together far
// sooner than one after the other. The caller's thread takes items too, so
// a pool whose threads could not be made (a memory or thread limit) still
// runs every item, on the caller's thread alone, with the same results.
#pragma once
#include <cstddef>

struct ThreadPool;

// A pool of up to `threads` threads besides the caller's. They are started
// at the first ThreadPoolRun that has more than one item; those that cannot
// be started are done without. Returns nullptr only when no memory is left,
// and ThreadPoolRun takes nullptr as a pool of no threads.
ThreadPool* ThreadPoolNew(int threads);

// Runs task(arg, i) for every i in [0, n), on the pool's threads and the
// caller's, each item once, and returns when all are done. A task must not
// call ThreadPoolRun itself.
void ThreadPoolRun(ThreadPool* pool, size_t n, void (*task)(void* arg, size_t i), void* arg);

// The same in two steps, for the caller to go on meanwhile: ThreadPoolStart
// hands the items to the pool's threads and returns at once; ThreadPoolWait
// takes what they have not taken yet on the caller's thread and returns when
// all are done. Without threads every item runs at the wait (with nullptr,
// at the start). One job at a time: a started one is waited for before the
// next is started or run.
void ThreadPoolStart(ThreadPool* pool, size_t n, void (*task)(void* arg, size_t i), void* arg);
void ThreadPoolWait(ThreadPool* pool);

// Ends the threads and frees the pool; nullptr is let through.
void ThreadPoolFree(ThreadPool* pool);
