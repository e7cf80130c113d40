// The threads are plain pthreads: their creation reports a failure as a
// result, never as an exception, and a pool simply has fewer threads then.
#include "platform/thread_pool.h"

#include <pthread.h>

#include <new>

namespace {

constexpr int kMaxThreads = 64;

}  // namespace

struct ThreadPool {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t work = PTHREAD_COND_INITIALIZER;  // a job came, or the end
  pthread_cond_t done = PTHREAD_COND_INITIALIZER;  // a thread left the job
  int wanted = 0;
  int started = 0;
  bool tried = false;  // the threads were started (as many as could be)
  bool stop = false;
  // The job in progress: items [0, n), the next one not yet taken, and the
  // threads still inside it.
  void (*task)(void*, size_t) = nullptr;
  void* arg = nullptr;
  size_t n = 0;
  size_t next = 0;
  unsigned long job = 0;  // counts the jobs, so that a thread joins each once
  int inside = 0;
  pthread_t threads[kMaxThreads];
};

namespace {

// Takes items of the current job until none is left; called and left with
// the lock held.
void TakeItems(ThreadPool* p) {
  while (p->next < p->n) {
    const size_t i = p->next++;
    pthread_mutex_unlock(&p->lock);
    p->task(p->arg, i);
    pthread_mutex_lock(&p->lock);
  }
}

void* Worker(void* raw) {
  ThreadPool* p = static_cast<ThreadPool*>(raw);
  pthread_mutex_lock(&p->lock);
  unsigned long seen = p->job;
  for (;;) {
    while (!p->stop && p->job == seen) pthread_cond_wait(&p->work, &p->lock);
    if (p->stop) break;
    seen = p->job;
    ++p->inside;
    TakeItems(p);
    if (--p->inside == 0) pthread_cond_broadcast(&p->done);
  }
  pthread_mutex_unlock(&p->lock);
  return nullptr;
}

void StartThreads(ThreadPool* p) {
  p->tried = true;
  while (p->started < p->wanted) {
    if (pthread_create(&p->threads[p->started], nullptr, Worker, p) != 0) break;
    ++p->started;
  }
}

}  // namespace

ThreadPool* ThreadPoolNew(int threads) {
  ThreadPool* p = new (std::nothrow) ThreadPool;
  if (!p) return nullptr;
  p->wanted = threads < 0 ? 0 : threads > kMaxThreads ? kMaxThreads : threads;
  return p;
}

void ThreadPoolStart(ThreadPool* p, size_t n, void (*task)(void* arg, size_t i), void* arg) {
  if (!p) {
    for (size_t i = 0; i < n; ++i) task(arg, i);
    return;
  }
  if (!p->tried && n >= 2) StartThreads(p);
  pthread_mutex_lock(&p->lock);
  p->task = task;
  p->arg = arg;
  p->n = n;
  p->next = 0;
  ++p->job;
  pthread_cond_broadcast(&p->work);
  pthread_mutex_unlock(&p->lock);
}

void ThreadPoolWait(ThreadPool* p) {
  if (!p) return;
  pthread_mutex_lock(&p->lock);
  TakeItems(p);
  // Every item is taken; the threads still at one finish it.
  while (p->inside > 0) pthread_cond_wait(&p->done, &p->lock);
  p->n = 0;
  pthread_mutex_unlock(&p->lock);
}

void ThreadPoolRun(ThreadPool* p, size_t n, void (*task)(void* arg, size_t i), void* arg) {
  if (!p || n < 2) {
    for (size_t i = 0; i < n; ++i) task(arg, i);
    return;
  }
  ThreadPoolStart(p, n, task, arg);
  ThreadPoolWait(p);
}

void ThreadPoolFree(ThreadPool* p) {
  if (!p) return;
  pthread_mutex_lock(&p->lock);
  p->stop = true;
  pthread_cond_broadcast(&p->work);
  pthread_mutex_unlock(&p->lock);
  for (int i = 0; i < p->started; ++i) pthread_join(p->threads[i], nullptr);
  pthread_mutex_destroy(&p->lock);
  pthread_cond_destroy(&p->work);
  pthread_cond_destroy(&p->done);
  delete p;
}
