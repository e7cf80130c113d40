/* The yardsticks that jexodec is measured against: the least work that moves
 * the same bytes through the kernel, with nothing decoded.
 *
 *   floors loop IN OUT DECODED
 *       reads IN in 1 MiB blocks and writes DECODED bytes to OUT, in step with
 *       the reads (the share of DECODED that the bytes read so far stand for).
 *   floors multipart OUT FILESIZE PARTSIZE PART...
 *       writes OUT once as FILESIZE bytes of 0xFF, then reads every part file
 *       (part k holds the bytes from k * PARTSIZE on) and writes its share at
 *       its offset.
 *   floors parts IN OUT FILESIZE PARTSIZE ORDER
 *       writes OUT once as FILESIZE bytes of 0xFF, then reads IN in 1 MiB
 *       blocks and, in step with the reads, writes each part of PARTSIZE
 *       bytes (the last one shorter) with one pwrite at its offset: ORDER
 *       "inorder" takes them from the first on, "even" the even-numbered
 *       first, then the odd, as jexoenc -p and -p -e post them.
 *   floors small IN COUNT BYTES NAME
 *       reads IN in 1 MiB blocks and makes, per file, the system calls that a
 *       decode of one small single-part file needs: lock the output
 *       directory, create DECODE.TMP without following a link and check that
 *       it is a regular file, write BYTES bytes, close, rename to NAME.00001,
 *       ... without replacing, unlock; and prints the same line per file.
 *
 *   floors loop-sync ..., floors multipart-sync ..., floors parts-sync ...,
 *   floors small-sync ...
 *       the same work, made durable as jexodec makes it when it syncs: loop,
 *       multipart and parts fdatasync OUT once when all is written and then
 *       fsync the directory holding it once; small fdatasyncs each DECODE.TMP
 *       before it is closed and renamed, and fsyncs the directory after each
 *       rename, before the unlock and the line.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#define BLOCK (1 << 20)

static unsigned char buf[BLOCK];

static void die(const char *what) {
  fprintf(stderr, "floors: %s: %s\n", what, strerror(errno));
  exit(1);
}

static void write_all(int fd, const unsigned char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      die("write");
    }
    p += w;
    n -= (size_t)w;
  }
}

/* Writes `n` bytes from buf, in blocks of at most BLOCK. */
static void write_share(int fd, long long n) {
  while (n > 0) {
    size_t k = n < BLOCK ? (size_t)n : BLOCK;
    write_all(fd, buf, k);
    n -= (long long)k;
  }
}

static void data_sync(int fd) {
  while (fdatasync(fd) != 0)
    if (errno != EINTR) die("fdatasync");
}

static void dir_sync(int dir) {
  while (fsync(dir) != 0)
    if (errno != EINTR) die("fsync of the directory");
}

/* Syncs the directory that holds `path`. */
static void dir_sync_of(const char *path) {
  char dir_path[4096];
  snprintf(dir_path, sizeof dir_path, "%s", path);
  char *slash = strrchr(dir_path, '/');
  if (!slash)
    snprintf(dir_path, sizeof dir_path, ".");
  else if (slash == dir_path)
    slash[1] = '\0';
  else
    *slash = '\0';
  int dir = open(dir_path, O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (dir < 0) die(dir_path);
  dir_sync(dir);
  close(dir);
}

static long long file_size(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) die("fstat");
  return (long long)st.st_size;
}

static int loop(const char *in_path, const char *out_path, long long decoded, int durable) {
  int in = open(in_path, O_RDONLY);
  if (in < 0) die(in_path);
  int out = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) die(out_path);
  long long encoded = file_size(in), read_total = 0, written = 0;
  for (;;) {
    ssize_t r = read(in, buf, BLOCK);
    if (r < 0) die("read");
    if (r == 0) break;
    read_total += r;
    long long due = encoded ? (long long)((double)decoded * (double)read_total / (double)encoded) : decoded;
    write_share(out, due - written);
    written = due;
  }
  write_share(out, decoded - written);
  close(in);
  if (durable) data_sync(out);
  if (close(out) != 0) die("close");
  if (durable) dir_sync_of(out_path);
  return 0;
}

static int multipart(int argc, char **argv, int durable) {
  const char *out_path = argv[0];
  long long file_size_total = atoll(argv[1]), part_size = atoll(argv[2]);
  int out = open(out_path, O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (out < 0) die(out_path);
  memset(buf, 0xFF, BLOCK);
  write_share(out, file_size_total);
  for (int k = 3; k < argc; ++k) {
    int in = open(argv[k], O_RDONLY);
    if (in < 0) die(argv[k]);
    while (read(in, buf, BLOCK) > 0) {
    }
    close(in);
    long long at = (long long)(k - 3) * part_size;
    long long n = file_size_total - at < part_size ? file_size_total - at : part_size;
    if (lseek(out, at, SEEK_SET) < 0) die("lseek");
    write_share(out, n);
  }
  if (durable) data_sync(out);
  if (close(out) != 0) die("close");
  if (durable) dir_sync_of(out_path);
  return 0;
}

/* The offset of the kth part written (0-based), in the order ORDER gives. */
static long long part_offset(long long k, long long count, long long part_size, int even_first) {
  if (!even_first) return k * part_size;
  long long evens = count / 2; /* parts 2, 4, ... are the 1st, 3rd, ... from 0 */
  long long index = k < evens ? 2 * k + 1 : 2 * (k - evens);
  return index * part_size;
}

static int parts(const char *in_path, const char *out_path, long long file_size_total, long long part_size,
                 const char *order, int durable) {
  int even_first = strcmp(order, "even") == 0;
  if (!even_first && strcmp(order, "inorder") != 0) {
    fprintf(stderr, "floors: ORDER is inorder or even\n");
    exit(2);
  }
  int in = open(in_path, O_RDONLY);
  if (in < 0) die(in_path);
  int out = open(out_path, O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (out < 0) die(out_path);
  memset(buf, 0xFF, BLOCK);
  write_share(out, file_size_total);
  long long count = (file_size_total + part_size - 1) / part_size;
  long long encoded = file_size(in), read_total = 0, done = 0;
  for (;;) {
    ssize_t r = read(in, buf, BLOCK);
    if (r < 0) die("read");
    read_total += r;
    long long due = r == 0 ? count : (long long)((double)count * (double)read_total / (double)encoded);
    for (; done < due; ++done) {
      long long at = part_offset(done, count, part_size, even_first);
      size_t n = (size_t)(file_size_total - at < part_size ? file_size_total - at : part_size);
      if (pwrite(out, buf, n, at) != (ssize_t)n) die("pwrite");
    }
    if (r == 0) break;
  }
  close(in);
  if (durable) data_sync(out);
  if (close(out) != 0) die("close");
  if (durable) dir_sync_of(out_path);
  return 0;
}

static int small(const char *in_path, long count, long bytes, const char *name, int durable) {
  int in = open(in_path, O_RDONLY);
  if (in < 0) die(in_path);
  long long encoded = file_size(in), read_total = 0;
  long done = 0;
  char target[4096];
  for (;;) {
    ssize_t r = read(in, buf, BLOCK);
    if (r < 0) die("read");
    if (r == 0) break;
    read_total += r;
    long due = (long)((double)count * (double)read_total / (double)encoded);
    for (; done < due; ++done) {
      int dir = open(".", O_RDONLY | O_CLOEXEC | O_DIRECTORY);
      if (dir < 0 || flock(dir, LOCK_EX) != 0) die("lock");
      int fd = open("DECODE.TMP", O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666);
      struct stat st;
      if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) die("DECODE.TMP");
      write_all(fd, buf, (size_t)bytes);
      if (durable) data_sync(fd);
      if (close(fd) != 0) die("close");
      snprintf(target, sizeof target, "%s.%05ld", name, done + 1);
      if (renameat2(AT_FDCWD, "DECODE.TMP", AT_FDCWD, target, RENAME_NOREPLACE) != 0) die(target);
      if (durable) dir_sync(dir);
      close(dir);
      printf("Decoded:  %s --> %s\r\n", in_path, target);
    }
  }
  close(in);
  return 0;
}

/* Whether `arg` is `mode` or `mode`-sync; *durable tells which. */
static int is_mode(const char *arg, const char *mode, int *durable) {
  size_t n = strlen(mode);
  if (strncmp(arg, mode, n) != 0) return 0;
  if (arg[n] == '\0') {
    *durable = 0;
    return 1;
  }
  if (strcmp(arg + n, "-sync") == 0) {
    *durable = 1;
    return 1;
  }
  return 0;
}

int main(int argc, char **argv) {
  int durable = 0;
  if (argc == 5 && is_mode(argv[1], "loop", &durable)) return loop(argv[2], argv[3], atoll(argv[4]), durable);
  if (argc >= 5 && is_mode(argv[1], "multipart", &durable)) return multipart(argc - 2, argv + 2, durable);
  if (argc == 7 && is_mode(argv[1], "parts", &durable))
    return parts(argv[2], argv[3], atoll(argv[4]), atoll(argv[5]), argv[6], durable);
  if (argc == 6 && is_mode(argv[1], "small", &durable))
    return small(argv[2], atol(argv[3]), atol(argv[4]), argv[5], durable);
  fprintf(stderr,
          "usage: floors loop[-sync] IN OUT DECODED\n"
          "       floors multipart[-sync] OUT FILESIZE PARTSIZE PART...\n"
          "       floors parts[-sync] IN OUT FILESIZE PARTSIZE inorder|even\n"
          "       floors small[-sync] IN COUNT BYTES NAME\n");
  return 2;
}
