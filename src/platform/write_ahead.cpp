// The writer thread of a file (FileWriteAhead): it writes the full write
// buffers that the file hands over, one after the other, while the caller
// fills the next. The file has three buffers: the one it fills and at most
// two handed over, so that the caller waits only when the disk is behind by
// two buffers.
//
// A failed write is kept until the caller asks (the next hand-over or
// drain), and every buffer handed over behind it is dropped unwritten: what
// the file holds is what it would hold had each write been the caller's and
// the caller stopped at the failure. The caller learns of it one or two
// buffers later, with nothing observable done in between.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/file_impl.h"

namespace file_impl {

namespace {

// The buffers a file has besides the one it fills.
constexpr int kBuffersInFlight = 2;

struct Handed {
  std::unique_ptr<unsigned char[]> data;
  size_t n = 0;
};

}  // namespace

struct WriteAhead {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<Handed> queue;  // handed over, not yet taken by the thread
  std::vector<std::unique_ptr<unsigned char[]>> free;
  bool busy = false;  // the thread holds a buffer it writes or drops
  bool stop = false;
  int error = 0;  // the failed write's errno, until the caller learns it
  std::thread thread;
};

namespace {

void WriterLoop(File* f) {
  WriteAhead& a = *f->ahead;
  std::unique_lock<std::mutex> hold(a.lock);
  for (;;) {
    a.changed.wait(hold, [&a] { return !a.queue.empty() || a.stop; });
    if (a.queue.empty()) return;
    Handed h = std::move(a.queue.front());
    a.queue.pop_front();
    a.busy = true;
    const bool drop = a.error != 0;
    hold.unlock();
    int err = 0;
    const bool ok = drop || WriteAll(f, h.data.get(), h.n, &err);
    hold.lock();
    if (!ok && a.error == 0) a.error = err;
    a.free.push_back(std::move(h.data));
    a.busy = false;
    a.changed.notify_all();
  }
}

// Waits, holding the lock, until the thread has written or dropped all it
// was handed; returns and clears the failure it met.
int WaitIdle(WriteAhead& a, std::unique_lock<std::mutex>& hold) {
  a.changed.wait(hold, [&a] { return a.queue.empty() && !a.busy; });
  const int err = a.error;
  a.error = 0;
  return err;
}

}  // namespace

void WriteAheadStart(File* f) {
  if (f->ahead) return;
  // The standard library reports memory or a thread it cannot get (under a
  // memory or thread limit) by an exception: the file is then written on the
  // caller's thread, as a smaller one is, with the same writes and results.
  try {
    auto a = std::make_unique<WriteAhead>();
    for (int i = 0; i < kBuffersInFlight; ++i)
      a->free.push_back(std::make_unique<unsigned char[]>(WriteBufferSize() + kFileReserveMax));
    f->ahead = a.get();
    a->thread = std::thread(WriterLoop, f);
    a.release();
  } catch (const std::exception&) {
    f->ahead = nullptr;
  }
}

int WriteAheadHandOver(File* f, size_t tail) {
  WriteAhead& a = *f->ahead;
  std::unique_lock<std::mutex> hold(a.lock);
  if (a.error != 0) {
    f->wfill = 0;  // dropped, as the writes behind the failed one
    return WaitIdle(a, hold);
  }
  a.changed.wait(hold, [&a] { return !a.free.empty(); });
  std::unique_ptr<unsigned char[]> next = std::move(a.free.back());
  a.free.pop_back();
  std::memcpy(next.get(), f->wbuf.get() + f->wfill, tail);
  a.queue.push_back({std::move(f->wbuf), f->wfill});
  f->wbuf = std::move(next);
  f->wfill = 0;
  a.changed.notify_all();
  return 0;
}

int WriteAheadDrain(File* f) {
  WriteAhead& a = *f->ahead;
  std::unique_lock<std::mutex> hold(a.lock);
  return WaitIdle(a, hold);
}

void WriteAheadStop(File* f) {
  if (!f->ahead) return;
  WriteAhead& a = *f->ahead;
  {
    std::unique_lock<std::mutex> hold(a.lock);
    WaitIdle(a, hold);
    a.stop = true;
    a.changed.notify_all();
  }
  a.thread.join();
  delete f->ahead;
  f->ahead = nullptr;
}

}  // namespace file_impl
