#include "platform/dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/path.h"

int DirLock(const char* dir) {
  std::string sys = *dir ? SystemPath(dir) : std::string(".");
  int fd;
  do {
    fd = ::open(sys.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd);
    return -1;
  }
  return fd;
}

void DirUnlock(int handle) {
  if (handle >= 0) ::close(handle);  // closing releases the lock
}
