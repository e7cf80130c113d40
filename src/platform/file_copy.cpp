// Copying between two open files (see FileCopyFrom in platform/file.h).
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/file.h"
#include "platform/file_impl.h"

using file_impl::SetError;

namespace {

// Whether copy_file_range's refusal means only that this pair of files, or
// this system, does not copy within itself: reads and writes do it then.
bool CopyRefused(int err) { return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// The rest of the copy from *offset on, read into `to`'s write buffer and
// written from there.
bool CopyThroughBuffer(File* to, File* from, int64_t* offset, int64_t end) {
  const size_t block = file_impl::WriteBufferSize();
  unsigned char* buf = FileReserve(to);  // nothing is buffered: the whole buffer is free
  if (!buf) return false;
  while (*offset < end) {
    const size_t want = end - *offset < static_cast<int64_t>(block) ? static_cast<size_t>(end - *offset) : block;
    const ssize_t got = ::pread(from->fd, buf, want, static_cast<off_t>(*offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      SetError(got < 0 ? errno : EIO);
      return false;
    }
    int err = 0;
    if (!file_impl::WriteAll(to, buf, static_cast<size_t>(got), &err)) {
      SetError(err);
      return false;
    }
    *offset += got;
  }
  return true;
}

}  // namespace

bool FileCopyFrom(File* to, File* from, int64_t n) {
  if (!FileFlush(to)) return false;
  int64_t offset = 0;
  while (offset < n) {
    loff_t in = static_cast<loff_t>(offset);
    const ssize_t got = ::copy_file_range(from->fd, &in, to->fd, nullptr, static_cast<size_t>(n - offset), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && CopyRefused(errno)) return CopyThroughBuffer(to, from, &offset, n);
    if (got <= 0) {
      SetError(got < 0 ? errno : EIO);
      return false;
    }
    offset += got;
  }
  return true;
}
