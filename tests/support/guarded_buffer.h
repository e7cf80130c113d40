// Memory whose end touches a page that cannot be read or written, so that a
// kernel reading or writing one byte past its range faults at once.
#pragma once
#include <cstddef>

namespace testenc {

class GuardedBuffer {
 public:
  // Room for at least `size` bytes in front of the guard page.
  explicit GuardedBuffer(size_t size);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  // The n bytes that end right before the guard page.
  unsigned char* Last(size_t n) { return end_ - n; }

 private:
  unsigned char* base_ = nullptr;
  size_t mapped_ = 0;
  unsigned char* end_ = nullptr;
};

}  // namespace testenc
