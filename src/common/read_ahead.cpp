#include "common/read_ahead.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <exception>
#include <system_error>
#include <thread>

#include "platform/file.h"

struct ReadAhead {
  File* file = nullptr;
  std::unique_ptr<char[]> slot[kReadAheadSlots];  // kLineReaderMaxRead of room, then the data
  // Filled by the thread under the lock, read by the consumer after it.
  size_t slot_len[kReadAheadSlots] = {};
  int slot_error[kReadAheadSlots] = {};
  bool slot_last[kReadAheadSlots] = {};

  std::mutex lock;
  std::condition_variable changed;
  size_t filled = 0;    // slots the thread has filled, in order
  size_t released = 0;  // slots the consumer has given back, in order
  std::atomic<bool> stop{false};

  // The consumer's own: the slots it has taken, and the end once it took it.
  size_t taken = 0;
  bool ended = false;
  int end_error = 0;

  std::thread thread;
};

namespace {

// The thread: fills the slots in turn, each one as the next reads of
// kLineReaderBlock find the input, until a read ends it or the stage stops.
void ReadAll(ReadAhead* a) {
  for (size_t k = 0;; ++k) {
    {
      std::unique_lock<std::mutex> hold(a->lock);
      a->changed.wait(hold, [&] { return a->stop.load() || k < a->released + kReadAheadSlots; });
      if (a->stop.load()) return;
    }
    const size_t s = k % kReadAheadSlots;
    char* data = a->slot[s].get() + kLineReaderMaxRead;
    size_t len = 0;
    int error = 0;
    bool last = false;
    while (kReadAheadSlotData - len >= kLineReaderBlock) {
      if (a->stop.load()) return;
      const long got = FileRead(a->file, data + len, kLineReaderBlock);
      if (got <= 0) {
        // LastError is this thread's: the errno goes to the consumer with the slot.
        if (got < 0) error = LastError();
        last = true;
        break;
      }
      len += static_cast<size_t>(got);
    }
    std::lock_guard<std::mutex> hold(a->lock);
    a->slot_len[s] = len;
    a->slot_error[s] = error;
    a->slot_last[s] = last;
    a->filled = k + 1;
    a->changed.notify_all();
    if (last) return;
  }
}

}  // namespace

ReadAhead* ReadAheadStart(File* file) {
  // The standard library reports memory or a thread it cannot get by an
  // exception, the one place here that has to catch one: the input is then
  // read without the stage.
  try {
    auto a = std::make_unique<ReadAhead>();
    a->file = file;
    for (auto& s : a->slot) s.reset(new char[kLineReaderMaxRead + kReadAheadSlotData]);
    a->thread = std::thread(ReadAll, a.get());
    return a.release();
  } catch (const std::exception&) {
    return nullptr;
  }
}

ReadAheadBlock ReadAheadTake(ReadAhead* a) {
  if (a->ended) return {nullptr, 0, a->end_error};
  const size_t k = a->taken;
  {
    std::unique_lock<std::mutex> hold(a->lock);
    a->changed.wait(hold, [&] { return a->filled > k; });
  }
  a->taken = k + 1;
  const size_t s = k % kReadAheadSlots;
  if (a->slot_last[s]) {
    a->ended = true;
    a->end_error = a->slot_error[s];
  }
  if (a->slot_len[s] == 0) return {nullptr, 0, a->end_error};
  return {a->slot[s].get() + kLineReaderMaxRead, a->slot_len[s], 0};
}

void ReadAheadGiveBack(ReadAhead* a) {
  std::lock_guard<std::mutex> hold(a->lock);
  if (a->taken > 0) a->released = a->taken - 1;
  a->changed.notify_all();
}

void ReadAheadStop(ReadAhead* a) {
  {
    std::lock_guard<std::mutex> hold(a->lock);
    a->stop.store(true);
    a->changed.notify_all();
  }
  a->thread.join();
  delete a;
}
