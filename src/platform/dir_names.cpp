/*
 * Reads a directory's names and a file's modification time, returning 0 or errno, and formats such
 * a time as UTC text; the functions share no state.
 */
#include "platform/dir_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/path.h"

int DirNames(int dir, std::vector<std::string>* names) {
  names->clear();
  // fdopendir takes the descriptor over: a copy of its own, read from the start.
  int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int err = errno;
    ::close(fd);
    return err;
  }
  // readdir returns null both at the end and on failure; only a nonzero errno marks the failure.
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names->emplace_back(e->d_name);
  }
  // Saved before closedir can overwrite it; after a failed read, the names gathered so far stay in
  // the list, sorted.
  int err = errno;
  ::closedir(d);
  std::sort(names->begin(), names->end());
  return err;
}

int FileChangedTime(int dir, const char* path, int64_t* seconds) {
  std::string sys = SystemPath(path);
  const char* name = sys.c_str();
  if (dir >= 0) {
    // With a handle, "out/a.DEC" is looked up as "a.DEC"; with a negative one, the whole path
    // counts from the current directory.
    if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  }
  struct stat st;
  if (::fstatat(dir >= 0 ? dir : AT_FDCWD, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  *seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  return 0;
}

std::string UtcTimeText(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}
