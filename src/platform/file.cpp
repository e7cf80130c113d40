#include "platform/file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/file_impl.h"
#include "platform/path.h"

using file_impl::NewFile;
using file_impl::OpenRetry;
using file_impl::SetError;

namespace {

// Large enough that a decode costs few system calls, small enough to be
// harmless per open file (the program has at most three open at once).
// Not a power of two: writes of exactly 1 MiB at offsets of whole MiB let the
// page cache ask for pages in runs of 1 MiB, and on a machine whose memory is
// fragmented (a virtual machine that gave memory back to its host) finding
// them cost up to 2 s of system time per GiB written, in some runs and not in
// others. One page more per write keeps the runs small, and the time steady.
constexpr size_t kWriteBufferSize = (1 << 20) + 4096;

// How much a file to be synced is written before its writeback is started.
constexpr size_t kWriteBehindStep = 8 << 20;

// What LastError() returns: per thread, as errno (see platform/file.h).
thread_local int g_last_error = 0;

// The innermost FileSession of this thread.
thread_local FileSession* g_session = nullptr;

// A write buffer for a file's first write: the session's spare one, or new.
std::unique_ptr<unsigned char[]> TakeBuffer() {
  if (g_session && g_session->spare_buffer) return std::move(g_session->spare_buffer);
  // The room of FileReserve lies behind a full buffer.
  return std::unique_ptr<unsigned char[]>(new unsigned char[kWriteBufferSize + kFileReserveMax]);
}

// The buffer of a file that closes: kept by the session when it holds none,
// freed otherwise.
void GiveBackBuffer(std::unique_ptr<unsigned char[]> buffer) {
  if (buffer && g_session && !g_session->spare_buffer) g_session->spare_buffer = std::move(buffer);
}

// Linux opens a directory for reading; a directory is not a file here.
// *regular_length receives the length of a regular file, -1 for any other.
bool IsDirectory(int fd, int64_t* regular_length) {
  struct stat st;
  *regular_length = -1;
  if (::fstat(fd, &st) != 0) return false;
  if (S_ISREG(st.st_mode)) *regular_length = static_cast<int64_t>(st.st_size);
  return S_ISDIR(st.st_mode);
}

}  // namespace

namespace file_impl {

void SetError(int e) {
  g_last_error = e;
  errno = e;
}

int ModeFlags(const char* mode, bool* writable) {
  *writable = true;
  if (std::strcmp(mode, "rb") == 0) {
    *writable = false;
    return O_RDONLY;
  }
  if (std::strcmp(mode, "wb") == 0) return O_WRONLY | O_CREAT | O_TRUNC;
  if (std::strcmp(mode, "r+b") == 0) return O_RDWR;
  if (std::strcmp(mode, "w+b") == 0) return O_RDWR | O_CREAT | O_TRUNC;
  return -1;
}

int OpenRetry(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

File* NewFile(int fd, bool writable) {
  File* f = new File;
  f->fd = fd;
  f->writable = writable;
  return f;
}

}  // namespace file_impl

int LastError() { return g_last_error; }

FileSession::FileSession() : outer_(g_session) { g_session = this; }

FileSession::~FileSession() { g_session = outer_; }

FileSession* FileSession::Current() { return g_session; }

namespace file_impl {

namespace {

// The write window of a file whose reservation a stop signal gives back.
struct GuardedWrite {
  explicit GuardedWrite(const File* f) : on(f->guarded) {
    if (on) GuardedWriteBegin();
  }
  ~GuardedWrite() {
    if (on) GuardedWriteEnd();
  }
  bool on;
};

}  // namespace

bool WriteAll(File* f, const unsigned char* buf, size_t n, int* err) {
  GuardedWrite window(f);
  if (f->reserving) ReserveBeforeWrite(f, n);
  while (n > 0) {
    ssize_t w = ::write(f->fd, buf, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    if (w == 0) {
      *err = EIO;
      return false;
    }
    f->written += w;
    if (f->rewrite_end >= 0) f->rewrite_end += w;
    buf += w;
    n -= static_cast<size_t>(w);
    if (f->write_behind) {
      f->unstarted += static_cast<size_t>(w);
      if (f->unstarted >= kWriteBehindStep) {
        // Only starts the writeback of what is written so far, and does not
        // wait for it: the sync that follows finds less to wait for, and
        // the disk works while the decode goes on. A refusal changes nothing.
        ::sync_file_range(f->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        f->unstarted = 0;
      }
    }
  }
  return true;
}

size_t WriteBufferSize() { return kWriteBufferSize; }

}  // namespace file_impl

namespace {

// WriteAll on the caller's thread, its failure kept for LastError().
bool WriteAll(File* f, const unsigned char* buf, size_t n) {
  int err = 0;
  if (file_impl::WriteAll(f, buf, n, &err)) return true;
  SetError(err);
  return false;
}

}  // namespace

File* FileOpen(const char* path, const char* mode) {
  bool writable;
  int flags = file_impl::ModeFlags(mode, &writable);
  if (flags < 0) {
    SetError(EINVAL);
    return nullptr;
  }
  int fd = OpenRetry(SystemPath(path), flags);
  if (fd < 0) {
    SetError(errno);
    return nullptr;
  }
  int64_t regular_length = -1;
  if (!writable && IsDirectory(fd, &regular_length)) {
    ::close(fd);
    SetError(EISDIR);
    return nullptr;
  }
  File* f = NewFile(fd, writable);
  f->regular_length = regular_length;
  return f;
}

File* FileOpenStandardInput() {
  // A descriptor of our own: closing the File leaves descriptor 0 alone.
  int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    SetError(errno);
    return nullptr;
  }
  int64_t regular_length;  // left unused: standard input is read as a stream
  if (IsDirectory(fd, &regular_length)) {
    ::close(fd);
    SetError(EISDIR);
    return nullptr;
  }
  return NewFile(fd, false);
}

File* FileOpenStandardOutput() {
  int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    SetError(errno);
    return nullptr;
  }
  return NewFile(fd, true);
}

void FileWriteBehind(File* f) { f->write_behind = true; }

void FileWriteAhead(File* f) {
  if (f->writable) file_impl::WriteAheadStart(f);
}

void FileStartWriteback(File* f, int64_t offset, int64_t n) {
  if (n > 0) ::sync_file_range(f->fd, static_cast<off_t>(offset), static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
}

int FileSync(File* f) {
  if (!FileFlush(f)) return g_last_error;
  while (::fdatasync(f->fd) != 0) {
    if (errno == EINTR) continue;
    SetError(errno);
    return errno;
  }
  return 0;
}

bool FileFlush(File* f) {
  if (f->ahead) {
    // Everything handed to the writer thread is written before the caller
    // goes on; a failure among it is this call's.
    int err = f->wfill > 0 ? file_impl::WriteAheadHandOver(f, 0) : 0;
    if (err == 0) err = file_impl::WriteAheadDrain(f);
    if (err == 0) return true;
    SetError(err);
    return false;
  }
  if (f->wfill == 0) return true;
  size_t n = f->wfill;
  f->wfill = 0;  // what failed to go out is dropped, never retried at close
  return WriteAll(f, f->wbuf.get(), n);
}

int FileClose(File* f) {
  int result = 0;
  if (!FileFlush(f)) result = g_last_error;
  file_impl::WriteAheadStop(f);
  file_impl::GiveBackReserved(f);
  // A rewritten file that came out shorter loses the old bytes behind what
  // was written; one as long or longer has none.
  if (f->rewrite_end >= 0 && f->rewrite_end < f->rewrite_old_length &&
      ::ftruncate(f->fd, static_cast<off_t>(f->rewrite_end)) != 0 && result == 0) {
    SetError(errno);
    result = errno;
  }
  if (::close(f->fd) != 0 && result == 0) {
    SetError(errno);
    result = errno;
  }
  GiveBackBuffer(std::move(f->wbuf));
  delete f;
  return result;
}

bool FileReleaseBuffer(File* f) {
  const bool ok = FileFlush(f);
  GiveBackBuffer(std::move(f->wbuf));
  f->wbuf.reset();
  return ok;
}

long FileRead(File* f, void* buf, size_t n) {
  for (;;) {
    ssize_t r = ::read(f->fd, buf, n);
    if (r >= 0) {
      f->read_total.fetch_add(r, std::memory_order_relaxed);
      return static_cast<long>(r);
    }
    if (errno == EINTR) continue;
    SetError(errno);
    return -1;
  }
}

int64_t FileRegularLength(const File* f) { return f->regular_length; }

bool FileReadWouldWait(const File* f) {
  if (f->regular_length >= 0) return false;
  pollfd p{f->fd, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  return r == 0;
}

bool FileWrite(File* f, const void* buf, size_t n) {
  f->opened_length = -1;
  if (!f->writable) {
    SetError(EBADF);
    return false;
  }
  const auto* p = static_cast<const unsigned char*>(buf);
  if (!f->wbuf) f->wbuf = TakeBuffer();
  if (f->wfill + n > kWriteBufferSize) {
    if (!FileFlush(f)) return false;
    if (n >= kWriteBufferSize) return WriteAll(f, p, n);
  }
  std::memcpy(f->wbuf.get() + f->wfill, p, n);
  f->wfill += n;
  return true;
}

bool FileFill(File* f, unsigned char byte, int64_t n) {
  f->opened_length = -1;
  if (!f->writable) {
    SetError(EBADF);
    return false;
  }
  if (!FileFlush(f)) return false;
  if (n <= 0) return true;  // a size of 0 or less fills nothing
  if (!f->wbuf) f->wbuf = TakeBuffer();
  // Writes of whole MiB, which the page cache takes faster than the
  // buffer's odd size (256 MiB: 25 ms against 27 ms).
  constexpr size_t kFillBlock = 1 << 20;
  static_assert(kFillBlock <= kWriteBufferSize);
  const size_t block = n < static_cast<int64_t>(kFillBlock) ? static_cast<size_t>(n) : kFillBlock;
  std::memset(f->wbuf.get(), byte, block);
  for (int64_t left = n; left > 0; left -= static_cast<int64_t>(block)) {
    const size_t k = left < static_cast<int64_t>(block) ? static_cast<size_t>(left) : block;
    if (!WriteAll(f, f->wbuf.get(), k)) return false;
  }
  return true;
}

bool FileWriteThrough(File* f, const void* buf, size_t n) {
  f->opened_length = -1;
  if (!f->writable) {
    SetError(EBADF);
    return false;
  }
  return FileFlush(f) && WriteAll(f, static_cast<const unsigned char*>(buf), n);
}

bool FileWriteAt(File* f, int64_t offset, const void* buf, size_t n) {
  f->opened_length = -1;
  if (!f->writable || offset < 0) {
    SetError(f->writable ? EINVAL : EBADF);
    return false;
  }
  if (!FileFlush(f)) return false;
  const auto* p = static_cast<const unsigned char*>(buf);
  while (n > 0) {
    ssize_t w = ::pwrite(f->fd, p, n, static_cast<off_t>(offset));
    if (w < 0) {
      if (errno == EINTR) continue;
      SetError(errno);
      return false;
    }
    if (w == 0) {
      SetError(EIO);
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
    offset += w;
  }
  return true;
}

unsigned char* FileReserve(File* f) {
  f->opened_length = -1;
  if (!f->writable) {
    SetError(EBADF);
    return nullptr;
  }
  if (!f->wbuf) f->wbuf = TakeBuffer();
  // wfill never passes kWriteBufferSize, so the room is always there.
  return f->wbuf.get() + f->wfill;
}

size_t FileRoom(const File* f) { return kWriteBufferSize + kFileReserveMax - f->wfill; }

namespace {

// One block of FileCommitBlocks: the first n bytes of the room become part of
// the file; when they would overfill the buffer, it is written out first and
// they and the `keep` bytes behind them move down to its start.
bool CommitBlock(File* f, size_t n, size_t keep) {
  if (f->wfill + n > kWriteBufferSize && f->ahead) {
    // The full buffer goes to the writer thread; the block and the bytes
    // behind it start the next one.
    if (int err = file_impl::WriteAheadHandOver(f, n + keep)) {
      SetError(err);
      return false;
    }
  } else if (f->wfill + n > kWriteBufferSize) {
    const size_t at = f->wfill;
    if (!FileFlush(f)) return false;
    std::memmove(f->wbuf.get(), f->wbuf.get() + at, n + keep);
  }
  f->wfill += n;
  return true;
}

}  // namespace

bool FileCommitBlocks(File* f, size_t n, size_t block, size_t keep) {
  for (size_t at = 0; at < n; at += block) {
    const size_t k = n - at < block ? n - at : block;
    if (!CommitBlock(f, k, n - at - k + keep)) return false;
  }
  return true;
}

bool FileSetLength(File* f, int64_t length) {
  f->opened_length = -1;
  if (!FileFlush(f)) return false;
  if (::ftruncate(f->fd, static_cast<off_t>(length)) != 0) {
    SetError(errno);
    return false;
  }
  return true;
}

bool FileAllocate(File* f, int64_t length) {
  f->opened_length = -1;
  if (!FileFlush(f)) return false;
  if (length > 0 && ::fallocate(f->fd, 0, 0, static_cast<off_t>(length)) != 0) {
    SetError(errno);
    return false;
  }
  return true;
}

bool FileSeek(File* f, int64_t offset) {
  if (!FileFlush(f)) return false;
  if (offset < 0) {
    SetError(EINVAL);
    return false;
  }
  if (::lseek(f->fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    SetError(errno);
    return false;
  }
  return true;
}

int64_t FileLength(File* f) {
  if (f->opened_length >= 0) return f->opened_length;
  if (!FileFlush(f)) return -1;
  struct stat st;
  if (::fstat(f->fd, &st) != 0) {
    SetError(errno);
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}
