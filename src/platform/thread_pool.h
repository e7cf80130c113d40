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

// Ends the threads and frees the pool; nullptr is let through.
void ThreadPoolFree(ThreadPool* pool);
