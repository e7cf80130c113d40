// Preloaded into the program under test (LD_PRELOAD): counts the file-system
// calls that the program makes and makes one of them fail, or kills the
// process in its place, or delays every call by a random time.
//
//   JEXO_FAULT_AT=N        the Nth counted call (1-based) is the one hit
//   JEXO_FAULT_CALL=NAME   only calls of this name count towards N (reads
//                          that a thread of the program makes while another
//                          writes, in an order of their own)
//   JEXO_FAULT_ERRNO=E     it fails with errno E, without being made
//   JEXO_FAULT_KILL=1      the process is killed (SIGKILL) instead
//   JEXO_FAULT_COUNT=PATH  at exit, PATH receives the name of every counted
//                          call, one a line, in order
//   JEXO_FAULT_DELAY_US=D  every counted call first sleeps 0..D microseconds
//
// A refused fallocate with ENOSPC keeps half of its range reserved, as a
// full ext4 does.
//
// The creation of a thread (pthread_create) is counted only when
// JEXO_FAULT_CALL names it, so that it shifts no other walk; when hit, it
// fails with JEXO_FAULT_ERRNO as its result, as pthread_create reports.
#include <dlfcn.h>
#include <pthread.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long g_at = 0;
int g_errno = 0;
bool g_kill = false;
long g_delay_us = 0;
const char* g_count_path = nullptr;
const char* g_call = nullptr;
// Counted on every thread of the program.
std::atomic<long> g_calls{0};
std::atomic<long> g_named_calls{0};
unsigned g_seed = 1;
// The names of the counted calls, for the count file.
constexpr long kMaxLogged = 100000;
const char* g_log[kMaxLogged];

__attribute__((constructor)) void Configure() {
  if (const char* v = std::getenv("JEXO_FAULT_AT")) g_at = std::atol(v);
  if (const char* v = std::getenv("JEXO_FAULT_ERRNO")) g_errno = std::atoi(v);
  if (const char* v = std::getenv("JEXO_FAULT_KILL")) g_kill = std::atoi(v) != 0;
  if (const char* v = std::getenv("JEXO_FAULT_DELAY_US")) g_delay_us = std::atol(v);
  g_count_path = std::getenv("JEXO_FAULT_COUNT");
  g_call = std::getenv("JEXO_FAULT_CALL");
  g_seed = static_cast<unsigned>(getpid()) * 2654435761u;
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Reaches only the real calls: its own would be counted, after the count.
__attribute__((destructor)) void WriteCount() {
  if (!g_count_path) return;
  using OpenFn = int (*)(const char*, int, ...);
  using WriteFn = ssize_t (*)(int, const void*, size_t);
  using CloseFn = int (*)(int);
  static OpenFn real_open = Real<OpenFn>("open");
  static WriteFn real_write = Real<WriteFn>("write");
  static CloseFn real_close = Real<CloseFn>("close");
  int fd = real_open(g_count_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  for (long i = 0; i < g_calls.load() && i < kMaxLogged; ++i) {
    real_write(fd, g_log[i], std::strlen(g_log[i]));
    real_write(fd, "\n", 1);
  }
  real_close(fd);
}

// True when this call is to fail with g_errno (errno is then set).
bool Hit(const char* name) {
  if (g_delay_us > 0) {
    long us = static_cast<long>(rand_r(&g_seed) % static_cast<unsigned>(g_delay_us + 1));
    timespec ts{us / 1000000, (us % 1000000) * 1000};
    nanosleep(&ts, nullptr);
  }
  const long call = g_calls++;
  if (call < kMaxLogged) g_log[call] = name;
  const long counted = g_call ? (std::strcmp(name, g_call) == 0 ? ++g_named_calls : 0) : call + 1;
  if (g_at == 0 || counted != g_at) return false;
  if (g_kill) kill(getpid(), SIGKILL);
  errno = g_errno;
  return true;
}

bool TakesMode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

}  // namespace

#define FORWARD(ret, name, params, args)            \
  extern "C" ret name params {                      \
    using Fn = ret(*) params;                       \
    static Fn real = Real<Fn>(#name);               \
    if (Hit(#name)) return static_cast<ret>(-1);    \
    return real args;                               \
  }

// The mode argument of an open that creates a file; 0 otherwise.
#define MODE_BEHIND(flags)                          \
  mode_t mode = 0;                                  \
  if (TakesMode(flags)) {                           \
    va_list ap;                                     \
    va_start(ap, flags);                            \
    mode = static_cast<mode_t>(va_arg(ap, int));    \
    va_end(ap);                                     \
  }

#define FORWARD_OPEN(name)                                 \
  extern "C" int name(const char* path, int flags, ...) { \
    using Fn = int (*)(const char*, int, ...);             \
    static Fn real = Real<Fn>(#name);                      \
    MODE_BEHIND(flags)                                     \
    if (Hit(#name)) return -1;                             \
    return real(path, flags, mode);                        \
  }

#define FORWARD_OPENAT(name)                                        \
  extern "C" int name(int dir, const char* path, int flags, ...) { \
    using Fn = int (*)(int, const char*, int, ...);                 \
    static Fn real = Real<Fn>(#name);                               \
    MODE_BEHIND(flags)                                              \
    if (Hit(#name)) return -1;                                      \
    return real(dir, path, flags, mode);                            \
  }

#define FORWARD_FCNTL(name)                            \
  extern "C" int name(int fd, int cmd, ...) {          \
    using Fn = int (*)(int, int, ...);                 \
    static Fn real = Real<Fn>(#name);                  \
    va_list ap;                                        \
    va_start(ap, cmd);                                 \
    void* arg = va_arg(ap, void*);                     \
    va_end(ap);                                        \
    if (Hit(#name)) return -1;                         \
    return real(fd, cmd, arg);                         \
  }

FORWARD_OPEN(open)
FORWARD_OPEN(open64)
FORWARD_OPENAT(openat)
FORWARD_OPENAT(openat64)
FORWARD(int, __open_2, (const char* path, int flags), (path, flags))
FORWARD(int, __open64_2, (const char* path, int flags), (path, flags))
FORWARD(ssize_t, read, (int fd, void* buf, size_t n), (fd, buf, n))
FORWARD(ssize_t, write, (int fd, const void* buf, size_t n), (fd, buf, n))
FORWARD(ssize_t, pwrite, (int fd, const void* buf, size_t n, off_t off), (fd, buf, n, off))
FORWARD(ssize_t, pwrite64, (int fd, const void* buf, size_t n, off64_t off), (fd, buf, n, off))
FORWARD(ssize_t, pread, (int fd, void* buf, size_t n, off_t off), (fd, buf, n, off))
FORWARD(ssize_t, pread64, (int fd, void* buf, size_t n, off64_t off), (fd, buf, n, off))
FORWARD(ssize_t, copy_file_range, (int in, loff_t* in_off, int out, loff_t* out_off, size_t n, unsigned flags),
        (in, in_off, out, out_off, n, flags))
FORWARD(off_t, lseek, (int fd, off_t off, int whence), (fd, off, whence))
FORWARD(off64_t, lseek64, (int fd, off64_t off, int whence), (fd, off, whence))
FORWARD(int, fstat, (int fd, struct stat* st), (fd, st))
FORWARD(int, fstat64, (int fd, struct stat64* st), (fd, st))
// glibc exports the stat calls under their own names (no __xstat wrappers
// for a program built against it); the 64-bit names are the same calls.
FORWARD(int, stat, (const char* path, struct stat* st), (path, st))
FORWARD(int, stat64, (const char* path, struct stat64* st), (path, st))
FORWARD(int, lstat, (const char* path, struct stat* st), (path, st))
FORWARD(int, lstat64, (const char* path, struct stat64* st), (path, st))
FORWARD(int, fstatat, (int dir, const char* path, struct stat* st, int flags), (dir, path, st, flags))
FORWARD(int, fstatat64, (int dir, const char* path, struct stat64* st, int flags), (dir, path, st, flags))
FORWARD(int, statvfs, (const char* path, struct statvfs* st), (path, st))
FORWARD(int, statvfs64, (const char* path, struct statvfs64* st), (path, st))
FORWARD(int, fstatvfs, (int fd, struct statvfs* st), (fd, st))
FORWARD(int, fstatvfs64, (int fd, struct statvfs64* st), (fd, st))
// A close that fails has still let go of the descriptor, as Linux's always
// does: one kept open would hold the locks that the real close releases.
extern "C" int close(int fd) {
  using Fn = int (*)(int);
  static Fn real = Real<Fn>("close");
  if (!Hit("close")) return real(fd);
  int err = errno;
  real(fd);
  errno = err;
  return -1;
}
FORWARD(int, fsync, (int fd), (fd))
FORWARD(int, fdatasync, (int fd), (fd))
FORWARD(int, rename, (const char* a, const char* b), (a, b))
FORWARD(int, renameat, (int da, const char* a, int db, const char* b), (da, a, db, b))
FORWARD(int, renameat2, (int da, const char* a, int db, const char* b, unsigned flags), (da, a, db, b, flags))
FORWARD(int, link, (const char* a, const char* b), (a, b))
FORWARD(int, linkat, (int da, const char* a, int db, const char* b, int flags), (da, a, db, b, flags))
FORWARD(int, unlink, (const char* path), (path))
FORWARD(int, unlinkat, (int dir, const char* path, int flags), (dir, path, flags))
FORWARD(int, flock, (int fd, int op), (fd, op))
FORWARD(int, ftruncate, (int fd, off_t len), (fd, len))
// A reservation refused for want of room (ENOSPC) keeps the first half of
// the range, as ext4 keeps what it could reserve before it ran out.
extern "C" int fallocate(int fd, int mode, off_t off, off_t len) {
  using Fn = int (*)(int, int, off_t, off_t);
  static Fn real = Real<Fn>("fallocate");
  if (!Hit("fallocate")) return real(fd, mode, off, len);
  if (errno == ENOSPC && len >= 2) {
    real(fd, mode, off, len / 2);
    errno = ENOSPC;
  }
  return -1;
}
FORWARD(int, ftruncate64, (int fd, off64_t len), (fd, len))
FORWARD_FCNTL(fcntl)
FORWARD_FCNTL(fcntl64)

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using Fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static Fn real = Real<Fn>("pthread_create");
  if (g_call && std::strcmp(g_call, "pthread_create") == 0 && Hit("pthread_create")) return g_errno;
  return real(thread, attr, start, arg);
}
