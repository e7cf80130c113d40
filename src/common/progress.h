// A one-line progress indicator for a long decode, on standard error and
// only when that is a terminal: bytes decoded, of how many where known, and
// the rate, shown once an encoded file has taken about a second, redrawn a
// few times a second and erased when the file is done.
#pragma once
#include <chrono>
#include <cstdint>

struct ProgressLine {
  bool on = false;      // standard error is a terminal, and no debug output runs
  bool shown = false;   // the line stands on the terminal now
  int64_t total = -1;   // the bytes to come, -1 when unknown
  int64_t check_at = 0; // the decoded count at which the clock is read next
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point next;  // the next redraw
};

// At the start of an encoded file that is to bring `total` bytes (-1: not
// known).
void ProgressBegin(ProgressLine* p, int64_t total);

// Sets the bytes to come once they are known (a part's range).
inline void ProgressExpect(ProgressLine* p, int64_t total) { p->total = total; }

void ProgressCheck(ProgressLine* p, int64_t done);

// After `done` bytes of the file are decoded. Reads the clock only every
// MiB, and only where the line can be shown at all.
inline void ProgressTick(ProgressLine* p, int64_t done) {
  if (p->on && done >= p->check_at) ProgressCheck(p, done);
}

// At the end of the encoded file: erases the line if it is shown.
void ProgressEnd(ProgressLine* p);
