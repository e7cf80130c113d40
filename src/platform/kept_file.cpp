// The opening, naming and removal of the files that the program keeps in
// its output directory (see platform/kept_file.h).
#include "platform/kept_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/file_impl.h"
#include "platform/path.h"

using file_impl::CallResult;
using file_impl::KeptName;
using file_impl::ModeFlags;
using file_impl::NewFile;
using file_impl::OpenRetry;
using file_impl::SetError;

namespace {

// Where the file of `path` is reached, through `dir` when it is open.
KeptName KeptAt(int dir, const char* path) {
  if (dir < 0) return {AT_FDCWD, SystemPath(path)};
  const char* leaf = path;
  for (const char* p = path; *p; ++p) {
    if (IsDirSeparator(*p)) leaf = p + 1;
  }
  // A path that ends in a separator names the directory itself.
  if (*leaf == '\0' && leaf != path) return {dir, "."};
  return {dir, leaf};
}

// Only a regular file with a single link is one of the program's own files:
// anything else could stand for a file elsewhere. Returns 0 or the errno.
int CheckRegular(int fd, int64_t* size) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  *size = static_cast<int64_t>(st.st_size);
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (st.st_nlink != 1) return EMLINK;
  return 0;
}

// The directory part of a system path, "." when it has none.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash + 1);
}

int OpenAtRetry(const KeptName& at, int flags) {
  int fd;
  do {
    fd = ::openat(at.dir, at.name.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A file without a name (O_TMPFILE, with `flags`) in the directory `dir`, or,
// where the run has no handle of it (-1), in the directory `sys_dir`.
// Returns the descriptor, or -1 with errno.
int OpenNameless(int dir, const std::string& sys_dir, int flags) {
  if (dir >= 0) return OpenAtRetry(KeptName{dir, "."}, O_RDWR | O_TMPFILE | flags);
  return OpenRetry(sys_dir, O_RDWR | O_TMPFILE | flags);
}

// The open of a file the program keeps, with `flags` (never O_TRUNC), and
// the checks of CheckRegular; its length goes to *size. Returns the
// descriptor, or -1 with the error set.
int OpenKept(int dir, const char* path, int flags, int64_t* size) {
  int fd = OpenAtRetry(KeptAt(dir, path), flags | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    SetError(errno);
    return -1;
  }
  // O_NONBLOCK only kept the open from waiting on a FIFO; on a regular file
  // it changes nothing, so it stays.
  if (int err = CheckRegular(fd, size)) {
    ::close(fd);
    SetError(err);
    return -1;
  }
  return fd;
}

}  // namespace

File* FileOpenRegular(int dir, const char* path, const char* mode) {
  bool writable;
  int flags = ModeFlags(mode, &writable);
  if (flags < 0) {
    SetError(EINVAL);
    return nullptr;
  }
  // Emptied below, once the checks have passed: O_TRUNC would empty whatever
  // the name stands for.
  const bool empty_it = (flags & O_TRUNC) != 0;
  int64_t size = -1;
  int fd = OpenKept(dir, path, flags & ~O_TRUNC, &size);
  if (fd < 0) return nullptr;
  // An empty file needs no truncation.
  if (empty_it && size != 0 && ::ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    SetError(err);
    return nullptr;
  }
  File* f = NewFile(fd, writable);
  f->opened_length = empty_it ? 0 : size;
  return f;
}

File* FileOpenRewrite(int dir, const char* path) {
  int64_t size = -1;
  int fd = OpenKept(dir, path, O_WRONLY | O_CREAT, &size);
  if (fd < 0) return nullptr;
  File* f = NewFile(fd, true);
  f->rewrite_end = 0;
  f->rewrite_old_length = size;
  return f;
}

bool NamelessRefused(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

File* FileCreateUnnamed(int dir, const char* path) {
  if (File* f = FileCreateNameless(dir, path)) return f;
  if (!NamelessRefused(LastError())) return nullptr;
  // The file system holds no file without a name: make it under its own,
  // never over an existing file.
  KeptName at = KeptAt(dir, path);
  int fd = OpenAtRetry(at, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
  if (fd < 0) {
    SetError(errno);
    return nullptr;
  }
  File* f = NewFile(fd, true);
  f->own_name = at;
  return f;
}

File* FileCreateScratch(int dir, const char* dir_path) {
  int fd = OpenNameless(dir, SystemPath(*dir_path ? dir_path : "."), O_EXCL);
  if (fd < 0) {
    SetError(errno);
    return nullptr;
  }
  return NewFile(fd, true);
}

File* FileCreateNameless(int dir, const char* path) {
  int fd = OpenNameless(dir, DirectoryOf(KeptAt(dir, path).name), 0);
  if (fd < 0) {
    SetError(errno);
    return nullptr;
  }
  File* f = NewFile(fd, true);
  f->unnamed = true;
  return f;
}

bool FileIsAbsent(int dir, const char* path) {
  KeptName at = KeptAt(dir, path);
  struct stat st;
  if (::fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
  SetError(errno);
  return errno == ENOENT;
}

int FileLink(int dir, File* f, const char* path) {
  if (!f->unnamed) {  // made under its name: it is to stay
    f->own_name.name.clear();
    return 0;
  }
  KeptName at = KeptAt(dir, path);
  // linkat never replaces: an existing name fails with EEXIST.
  if (::linkat(f->fd, "", at.dir, at.name.c_str(), AT_EMPTY_PATH) != 0) {
    if (errno != ENOENT && errno != EPERM) {
      SetError(errno);
      return errno;
    }
    // Without the privilege that AT_EMPTY_PATH asks for: through /proc.
    std::string self = "/proc/self/fd/" + std::to_string(f->fd);
    if (int err = CallResult(::linkat(AT_FDCWD, self.c_str(), at.dir, at.name.c_str(), AT_SYMLINK_FOLLOW))) return err;
  }
  f->unnamed = false;
  return 0;
}

void FileDiscard(File* f) {
  file_impl::WriteAheadStop(f);
  ::close(f->fd);
  if (!f->own_name.name.empty()) ::unlinkat(f->own_name.dir, f->own_name.name.c_str(), 0);
  delete f;
}

int FileSyncKept(int dir, const char* path) {
  File* f = FileOpenRegular(dir, path, "rb");
  if (!f) return LastError();
  int err = FileSync(f);
  int close_err = FileClose(f);
  return err != 0 ? err : close_err;
}

int FileRemove(int dir, const char* path) {
  KeptName at = KeptAt(dir, path);
  return CallResult(::unlinkat(at.dir, at.name.c_str(), 0));
}

int FileRenameReplace(int dir, const char* from, const char* to) {
  KeptName a = KeptAt(dir, from);
  KeptName b = KeptAt(dir, to);
  return CallResult(::renameat(a.dir, a.name.c_str(), b.dir, b.name.c_str()));
}

int FileExchange(int dir, const char* a, const char* b) {
  KeptName sa = KeptAt(dir, a);
  KeptName sb = KeptAt(dir, b);
  if (::renameat2(sa.dir, sa.name.c_str(), sb.dir, sb.name.c_str(), RENAME_EXCHANGE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOENT) {
    SetError(errno);
    return errno;
  }
  // The file system refuses the swap, or there is no `b` to swap with: the
  // rename puts `a` in place just as atomically (and fails with ENOENT
  // where `a` is missing).
  return FileRenameReplace(dir, a, b);
}

int FileRenameNoReplace(int dir, const char* from, const char* to) {
  KeptName a = KeptAt(dir, from);
  KeptName b = KeptAt(dir, to);
  if (::renameat2(a.dir, a.name.c_str(), b.dir, b.name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) {
    SetError(errno);
    return errno;
  }
  // The file system refuses the flag: a hard link fails with EEXIST just as
  // the rename would, so no existing file can be replaced in between.
  if (int err = CallResult(::linkat(a.dir, a.name.c_str(), b.dir, b.name.c_str(), 0))) return err;
  if (::unlinkat(a.dir, a.name.c_str(), 0) != 0) {
    int e = errno;
    ::unlinkat(b.dir, b.name.c_str(), 0);  // keep the one temporary name, as after a failed move
    SetError(e);
    return e;
  }
  return 0;
}
