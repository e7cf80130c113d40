#include "common/progress.h"

#include <cstdio>

#include "common/message.h"

namespace {

using Clock = std::chrono::steady_clock;

// The line appears after this long, and is redrawn this often.
constexpr auto kQuiet = std::chrono::seconds(1);
constexpr auto kRedraw = std::chrono::milliseconds(250);
// Decoded bytes between two looks at the clock.
constexpr int64_t kCheckEvery = 1 << 20;

// `bytes` with one decimal in the largest unit of KiB, MiB and GiB that
// keeps it at 1 or more ("512 B" below 1 KiB).
void Size(char* out, size_t n, double bytes) {
  static const char* kUnits[] = {"KiB", "MiB", "GiB"};
  if (bytes < 1024) {
    std::snprintf(out, n, "%.0f B", bytes);
    return;
  }
  int unit = 0;
  bytes /= 1024;
  while (unit < 2 && bytes >= 1024) {
    bytes /= 1024;
    ++unit;
  }
  std::snprintf(out, n, "%.1f %s", bytes, kUnits[unit]);
}

}  // namespace

void ProgressBegin(ProgressLine* p, int64_t total) {
  p->shown = false;
  p->total = total;
  p->check_at = kCheckEvery;
  if (!p->on) return;
  p->start = Clock::now();
  p->next = p->start + kQuiet;
}

void ProgressCheck(ProgressLine* p, int64_t done) {
  p->check_at = done + kCheckEvery;
  const Clock::time_point now = Clock::now();
  if (now < p->next) return;
  p->next = now + kRedraw;
  const double seconds = std::chrono::duration<double>(now - p->start).count();
  char got[32], of[32], rate[32], line[128];
  Size(got, sizeof got, static_cast<double>(done));
  Size(rate, sizeof rate, seconds > 0 ? static_cast<double>(done) / seconds : 0);
  if (p->total >= 0) {
    Size(of, sizeof of, static_cast<double>(p->total));
    std::snprintf(line, sizeof line, "jexodec: %s of %s, %s/s", got, of, rate);
  } else {
    std::snprintf(line, sizeof line, "jexodec: %s, %s/s", got, rate);
  }
  ShowStatus(line);
  p->shown = true;
}

void ProgressEnd(ProgressLine* p) {
  if (!p->shown) return;
  ClearStatus();
  p->shown = false;
}
