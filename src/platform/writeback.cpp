// A plain pthread, as the sync pool's: its creation reports a failure as a
// result, never as an exception.
#include "platform/writeback.h"

#include <pthread.h>

#include <deque>
#include <new>
#include <utility>

#include "platform/file.h"

// Hands pairs of file and byte count from a calling thread to one worker through a locked queue,
// first in, first out. The worker makes each request with the lock released, so queuing another
// need not wait for it. The calling side alone uses `tried` and `started`, without the lock, so
// the calls must come from one thread at a time.
struct WritebackThread {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t work = PTHREAD_COND_INITIALIZER;  // a request came, or the end
  pthread_cond_t idle = PTHREAD_COND_INITIALIZER;  // every request is made
  std::deque<std::pair<File*, int64_t>> requests;
  bool busy = false;  // a request is being made
  bool stop = false;
  bool tried = false;    // the thread was to start
  bool started = false;  // and did
  pthread_t thread;
};

namespace {

void* Worker(void* raw) {
  WritebackThread* t = static_cast<WritebackThread*>(raw);
  pthread_mutex_lock(&t->lock);
  for (;;) {
    while (!t->stop && t->requests.empty()) pthread_cond_wait(&t->work, &t->lock);
    // Reached with an empty queue only on stop: requests still queued at the stop are made first.
    if (t->requests.empty()) break;
    const auto [f, n] = t->requests.front();
    t->requests.pop_front();
    // Set before the lock is released: the queue may be empty now, and WritebackWait would
    // otherwise return with this request still under way.
    t->busy = true;
    pthread_mutex_unlock(&t->lock);
    FileStartWriteback(f, 0, n);
    pthread_mutex_lock(&t->lock);
    t->busy = false;
    if (t->requests.empty()) pthread_cond_broadcast(&t->idle);
  }
  pthread_mutex_unlock(&t->lock);
  return nullptr;
}

}  // namespace

WritebackThread* WritebackThreadNew() { return new (std::nothrow) WritebackThread; }

void WritebackStart(WritebackThread* t, File* f, int64_t n) {
  if (t && !t->tried) {
    // One attempt only: after a failed creation, later requests go straight to the branch below.
    t->tried = true;
    t->started = pthread_create(&t->thread, nullptr, Worker, t) == 0;
  }
  if (!t || !t->started) {
    FileStartWriteback(f, 0, n);
    return;
  }
  pthread_mutex_lock(&t->lock);
  t->requests.emplace_back(f, n);
  pthread_cond_signal(&t->work);
  pthread_mutex_unlock(&t->lock);
}

void WritebackWait(WritebackThread* t) {
  if (!t || !t->started) return;
  pthread_mutex_lock(&t->lock);
  while (t->busy || !t->requests.empty()) pthread_cond_wait(&t->idle, &t->lock);
  pthread_mutex_unlock(&t->lock);
}

void WritebackThreadFree(WritebackThread* t) {
  if (!t) return;
  if (t->started) {
    pthread_mutex_lock(&t->lock);
    t->stop = true;
    pthread_cond_signal(&t->work);
    pthread_mutex_unlock(&t->lock);
    // The worker uses the lock and conditions until it returns, so they are destroyed after the
    // join.
    pthread_join(t->thread, nullptr);
  }
  pthread_mutex_destroy(&t->lock);
  pthread_cond_destroy(&t->work);
  pthread_cond_destroy(&t->idle);
  delete t;
}
