#include "platform/signals.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include "platform/file_impl.h"

void IgnoreStopSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

// The descriptor whose reservation a stop signal gives back; -1 for none.
std::atomic<int> g_guarded_fd{-1};
// Set by the handler: the writes of the guarded file stop.
std::atomic<bool> g_trimming{false};
// A write (or a reservation step) of the guarded file is under way, and
// whether it is the handler's own thread that makes it.
std::atomic<bool> g_writing{false};
thread_local bool t_writing = false;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler reads them");

// A thread that must not touch the guarded file again waits here until the
// handler ends the process.
[[noreturn]] void Park() {
  for (;;) ::pause();
}

// Waits, at most about a second, for a write of another thread to land, so
// that the length read behind it is the file's whole length and the cut
// takes none of its bytes.
void WaitForTheWriteInFlight() {
  if (t_writing) return;  // interrupted this thread's own write: none is under way
  const timespec ms{0, 1000000};
  for (int i = 0; i < 1000 && g_writing.load(); ++i) ::nanosleep(&ms, nullptr);
}

// Async-signal-safe: atomics, nanosleep, fstat, ftruncate, raise.
void TrimAndStop(int sig) {
  g_trimming.store(true);
  WaitForTheWriteInFlight();
  const int fd = g_guarded_fd.load();
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0) {
    // A cut that fails changes no byte of the file; nothing is left to do.
    [[maybe_unused]] const int cut = ::ftruncate(fd, st.st_size);
  }
  // SA_RESETHAND made the action the default again; the signal is blocked
  // until the handler returns, and then ends the process.
  ::raise(sig);
}

}  // namespace

void TrimReservationOnStopSignals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa = {};
    sa.sa_handler = TrimAndStop;
    // One handler at a time: the first signal is the one the run ends with.
    sigemptyset(&sa.sa_mask);
    for (int other : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&sa.sa_mask, other);
    sa.sa_flags = SA_RESETHAND;
    ::sigaction(sig, &sa, nullptr);
  }
}

namespace file_impl {

void GuardReservation(int fd) {
  g_guarded_fd.store(fd);
  // A handler under way may hold the descriptor: it must not be closed and
  // reused under it. The process ends with the handler.
  if (fd < 0 && g_trimming.load()) Park();
}

void GuardedWriteBegin() {
  t_writing = true;
  g_writing.store(true);
  if (g_trimming.load()) {
    g_writing.store(false);
    Park();
  }
}

void GuardedWriteEnd() {
  g_writing.store(false);
  t_writing = false;
}

}  // namespace file_impl
