#include "support/guarded_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace testenc {

GuardedBuffer::GuardedBuffer(size_t size) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t usable = (size + page - 1) / page * page;
  // A guard page on either side: nothing before the first byte either.
  mapped_ = usable + 2 * page;
  void* p = ::mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) std::abort();
  base_ = static_cast<unsigned char*>(p);
  if (::mprotect(base_ + page, usable, PROT_READ | PROT_WRITE) != 0) std::abort();
  end_ = base_ + page + usable;
}

GuardedBuffer::~GuardedBuffer() { ::munmap(base_, mapped_); }

}  // namespace testenc
