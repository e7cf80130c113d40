#include "platform/output_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file_impl.h"
#include "platform/path.h"

int OutputDirOpen(const char* dir) {
  std::string sys = *dir ? SystemPath(dir) : std::string(".");
  int fd;
  do {
    fd = ::open(sys.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == EACCES) {
    // A directory that may not be listed can still hold the files: a path
    // handle reaches them, though it cannot be synced or locked.
    fd = ::open(sys.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd >= 0 && fd <= STDERR_FILENO) {
    // A closed standard descriptor must stay closed: standard input that is
    // not there is reported as such, not taken for this directory.
    int high = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    fd = high;
  }
  if (fd < 0) file_impl::SetError(errno);
  return fd;
}

int OutputDirSync(int handle) {
  while (::fsync(handle) != 0) {
    if (errno == EINTR) continue;
    // A path handle (a directory that may not be listed) cannot be synced,
    // and some file systems cannot sync a directory at all: their names are
    // as durable as they make them.
    if (errno == EBADF || errno == EINVAL) return 0;
    return errno;
  }
  return 0;
}

void OutputDirClose(int handle) {
  if (handle >= 0) ::close(handle);
}
