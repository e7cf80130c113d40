/*
 * Wraps flock for a directory handle: a call interrupted by a signal is repeated, any other
 * failure is returned as errno.
 */
#include "platform/dir_lock.h"

#include <sys/file.h>

#include <cerrno>

namespace {

int Flock(int dir, int op) {
  if (dir < 0) return EBADF;
  while (::flock(dir, op) != 0) {
    if (errno == EINTR) continue;
    return errno;
  }
  return 0;
}

}  // namespace

int DirTryLock(int dir) { return Flock(dir, LOCK_EX | LOCK_NB); }

int DirLockWait(int dir) { return Flock(dir, LOCK_EX); }

void DirUnlock(int dir) { Flock(dir, LOCK_UN); }
