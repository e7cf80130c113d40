// The disk space of a large decoded file, reserved one step ahead of its
// writes (FileReserveAhead). The steps are taken by WriteAll, on whichever
// thread writes the file (the decoder's, or its writer thread's), one write
// at a time; the close gives back what lies past the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/file_impl.h"

namespace {

constexpr int64_t kUnbounded = std::numeric_limits<int64_t>::max();

// What is left of the input past what has been read of it: a bound on what
// its rest can decode to. A count kept by FileRead, not a look at the
// input's position, which waits for a read under way on the reader thread.
int64_t RestOfInput(const File* f) {
  const int64_t rest = f->reserve_source_end - f->reserve_source->read_total.load(std::memory_order_relaxed);
  return rest > 0 ? rest : 0;
}

// The room the file system of `fd` leaves to the user; unbounded when it
// cannot be read (nothing is guessed).
int64_t FreeSpace(int fd) {
  struct statvfs st;
  if (::fstatvfs(fd, &st) != 0) return kUnbounded;
  uint64_t room;
  if (__builtin_mul_overflow(static_cast<uint64_t>(st.f_bavail), static_cast<uint64_t>(st.f_frsize), &room) ||
      room > static_cast<uint64_t>(kUnbounded))
    return kUnbounded;
  return static_cast<int64_t>(room);
}

int64_t Least(int64_t a, int64_t b) { return a < b ? a : b; }

// Cuts the file at its own length: blocks reserved past it are the file
// system's again. What fails here changes no byte of the file.
void CutAtLength(File* f) {
  struct stat st;
  if (::fstat(f->fd, &st) != 0) return;
  while (::ftruncate(f->fd, st.st_size) != 0 && errno == EINTR) {
  }
  f->reserved = static_cast<int64_t>(st.st_size);
}

}  // namespace

void FileReserveAhead(File* f, const File* source, int64_t claim) {
  if (claim <= 0 || !f->writable || f->reserving || f->guarded) return;
  struct stat st;
  if (::fstat(source->fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  // Where its reads stand now, once: standard input may have been read in
  // part before the run began.
  const off_t at = ::lseek(source->fd, 0, SEEK_CUR);
  if (at < 0) return;
  f->reserve_source = source;
  f->reserve_source_end =
      static_cast<int64_t>(st.st_size) - static_cast<int64_t>(at) + source->read_total.load(std::memory_order_relaxed);
  f->reserve_claim = claim;
  f->reserved = f->written;
  f->reserving = true;
  f->guarded = true;
  file_impl::GuardReservation(f->fd);
}

namespace file_impl {

void ReserveBeforeWrite(File* f, size_t n) {
  const int64_t write_end = f->written + static_cast<int64_t>(n);
  if (write_end <= f->reserved || f->reserved >= f->reserve_claim) return;
  int64_t end = Least(f->written + kReserveStep, f->reserve_claim);
  end = Least(end, write_end + RestOfInput(f));
  const int64_t room = FreeSpace(f->fd);
  if (room < end - f->reserved) end = f->reserved + room;
  if (end <= f->reserved) return;
  if (::fallocate(f->fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(f->reserved), static_cast<off_t>(end - f->reserved)) ==
      0) {
    f->reserved = end;
    return;
  }
  // A refusal for want of room may leave what the file system could reserve
  // before it ran out (ext4 does): it is given back at once, and the file is
  // written on without steps.
  CutAtLength(f);
  f->reserving = false;
}

void GiveBackReserved(File* f) {
  if (!f->guarded) return;
  struct stat st;
  if (::fstat(f->fd, &st) == 0 && st.st_size < f->reserved) CutAtLength(f);
  f->reserving = false;
  f->guarded = false;
  GuardReservation(-1);
}

}  // namespace file_impl
