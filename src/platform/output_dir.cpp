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
    // A directory that may be entered but not listed is kept as a path
    // handle, which can be neither locked nor synced: the run learns so from
    // it and decodes nothing into it, while -c, which writes nothing there,
    // works as anywhere.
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

bool OutputDirPathOnly(int handle) {
  if (handle < 0) return false;
  const int flags = ::fcntl(handle, F_GETFL);
  return flags >= 0 && (flags & O_PATH) != 0;
}

int OutputDirSync(int handle) {
  while (::fsync(handle) != 0) {
    if (errno == EINTR) continue;
    // Some file systems cannot sync a directory at all: their names are as
    // durable as they make them.
    if (errno == EINVAL) return 0;
    return errno;
  }
  return 0;
}

void OutputDirClose(int handle) {
  if (handle >= 0) ::close(handle);
}
