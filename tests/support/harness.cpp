/*
 * Prepares files for a test, runs a separate program on them and collects its output, its exit
 * status and the tree it leaves behind. Populate and Snapshot share the Files form, so a Snapshot
 * taken after a run can be compared directly with the map that Expected builds. The public run
 * functions all end in Spawn, which forks, connects the three standard streams, reads both outputs
 * to their end and then waits for the child. Input, when given, is written by a second thread
 * while the calling thread reads.
 */
#include "support/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>
#include <stdexcept>
#include <chrono>
#include <thread>

namespace fs = std::filesystem;

namespace harness {

const char* ProgramPath() { return JEXODEC_PROGRAM; }

ScratchDir::ScratchDir() {
  // mkdtemp overwrites the X's in place, so the template has to be a writable string of our own;
  // afterwards it holds the real name.
  std::string tmpl = (fs::temp_directory_path() / "jexodec-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}

ScratchDir::~ScratchDir() {
  // The error_code overload reports failure instead of throwing, since an exception leaving a
  // destructor would end the test process.
  std::error_code ec;
  fs::remove_all(path, ec);
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void MakeSparseFile(const std::string& path, int64_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  // The result is kept until the descriptor is closed, so that the throw below does not leak it.
  bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot size " + path);
}

std::string ReadRegion(const std::string& path, int64_t offset, size_t n) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  std::string s(n, '\0');
  size_t got = 0;
  // pread may return fewer bytes than asked for, so it is repeated from where it stopped. End of
  // file or an error ends the loop, and the string is cut to what arrived: 10 bytes asked for at
  // offset 95 of a 100-byte file give 5.
  while (got < n) {
    ssize_t r = ::pread(fd, s.data() + got, n - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  s.resize(got);
  return s;
}

void Populate(const std::string& dir, const Files& files) {
  for (const auto& [rel, content] : files) {
    fs::path p = fs::path(dir) / rel;
    if (!rel.empty() && rel.back() == '/') {
      fs::create_directories(p);
      continue;
    }
    // Parents are made on demand, so a test can list "a/b/c.txt" without listing "a/" or "a/b/".
    fs::create_directories(p.parent_path());
    if (content == "<fifo>") {
      if (::mkfifo(p.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
    } else {
      WriteFile(p.string(), content);
    }
  }
}

Files Snapshot(const std::string& dir) {
  Files out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), dir).string();
    // symlink_status looks at the entry itself and not at a link's target. The type must be known
    // before anything is opened, because opening a FIFO for reading would block until a writer
    // came.
    auto st = it->symlink_status();
    if (fs::is_directory(st)) {
      out[rel + "/"] = "";
    } else if (fs::is_fifo(st)) {
      out[rel] = "<fifo>";
    } else {
      out[rel] = ReadFile(it->path().string());
    }
  }
  return out;
}

namespace {

// Reads until read returns 0 or an error, so a pipe's end and a terminal's EIO both finish it. A
// pipe ends only when every copy of its write end is closed, which is why Spawn closes its own
// copies first.
std::string Drain(int fd) {
  std::string s;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
  }
  return s;
}

}  // namespace

bool ProgramIsSanitized() { return JEXODEC_SANITIZED != 0; }

namespace {

// Writes `input` into the pipe in pieces of changing sizes, so that the
// reader meets short reads that end anywhere in a line; then, after
// `pause_ms`, `later` the same way, and closes it.
void FeedInPieces(int fd, const std::string& input, int pause_ms, const std::string& later) {
  static const size_t kPieces[] = {1, 7, 4096, 3, 65537, 100, 8191, 20000};
  // The two texts are told apart by address, not by content, so the pause comes before the second
  // one even if both are equal. The piece sizes start over for each text.
  for (const std::string* text : {&input, &later}) {
    if (text == &later && pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    size_t at = 0;
    for (size_t i = 0; at < text->size(); ++i) {
      size_t n = std::min(kPieces[i % std::size(kPieces)], text->size() - at);
      ssize_t w = ::write(fd, text->data() + at, n);
      // Leaves only the inner loop; the descriptor is still closed below, which gives a reader its
      // end of input.
      if (w <= 0) break;  // the program stopped reading
      at += static_cast<size_t>(w);
    }
  }
  ::close(fd);
}

// A pseudo-terminal as a pipe's two ends: {master, slave}. The slave is raw,
// so that the program's bytes arrive as written (no LF turned into CR LF).
int OpenTerminal(int fds[2]) {
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return -1;
  int slave = -1;
  if (::grantpt(master) == 0 && ::unlockpt(master) == 0) slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  struct termios t;
  if (slave < 0 || ::tcgetattr(slave, &t) != 0) {
    if (slave >= 0) ::close(slave);
    ::close(master);
    return -1;
  }
  ::cfmakeraw(&t);
  ::tcsetattr(slave, TCSANOW, &t);
  // Same order as pipe(): the caller reads from fds[0], and the child writes to fds[1].
  fds[0] = master;
  fds[1] = slave;
  return 0;
}

// Standard output and standard error go into pipes, or the one named by
// `terminal` (1 or 2) onto a pseudo-terminal; each is read to its end (a
// terminal's end is EIO). Standard input is `input`, then after `pause_ms`
// `later`, or /dev/null without `input`.
RunResult Spawn(const std::string& cwd, const std::vector<std::string>& args, long fsize_limit, long as_limit,
                const std::string* input, int terminal = 0, int pause_ms = 0, const std::string& later = "") {
  int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
  if ((terminal == 1 ? OpenTerminal(out_pipe) : ::pipe(out_pipe)) != 0) throw std::runtime_error("no pipe or terminal");
  if ((terminal == 2 ? OpenTerminal(err_pipe) : ::pipe(err_pipe)) != 0) throw std::runtime_error("no pipe or terminal");
  if (input && ::pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");
  // execv wants writable, null-terminated pointers. They point into prog and copies, so neither
  // may change after this. All of it is built before the fork, leaving the child only system calls
  // to make.
  std::vector<char*> argv;
  std::string prog = ProgramPath();
  argv.push_back(prog.data());
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    // The child must also drop its copy of the write end; while it held one, its own standard
    // input would never end.
    if (input) {
      ::dup2(in_pipe[0], 0);
      ::close(in_pipe[0]);
      ::close(in_pipe[1]);
    } else {
      int devnull = ::open("/dev/null", O_RDONLY);
      ::dup2(devnull, 0);
    }
    // 126 and 127 follow the shell's convention and show up as the run's status: 126 for a failed
    // chdir, 127 for a failed exec.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    // Limits are set in the child alone and survive exec, so the test process keeps its own.
    if (fsize_limit >= 0) {
      struct rlimit rl = {static_cast<rlim_t>(fsize_limit), static_cast<rlim_t>(fsize_limit)};
      ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    if (as_limit >= 0) {
      struct rlimit rl = {static_cast<rlim_t>(as_limit), static_cast<rlim_t>(as_limit)};
      ::setrlimit(RLIMIT_AS, &rl);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // Input needs its own thread: if this one wrote it all first, the program could block on a full
  // output pipe while we blocked on a full input pipe. It starts after the fork and works on
  // copies of the strings.
  std::thread feeder;
  if (input) {
    ::close(in_pipe[0]);
    feeder = std::thread(FeedInPieces, in_pipe[1], *input, pause_ms, later);
  }
  RunResult r;
  // Standard error stays small (it should stay empty); read stdout to the end first.
  r.out = Drain(out_pipe[0]);
  r.err = Drain(err_pipe[0]);
  // The feeder ends once all is written or the program has closed its input, so joining after both
  // outputs have ended does not hold up a run that stopped reading early.
  if (feeder.joinable()) feeder.join();
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Exit code 3 gives 3; death by SIGKILL, signal 9, gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace

RunResult Run(const std::string& cwd, const std::vector<std::string>& args, long fsize_limit, long as_limit) {
  return Spawn(cwd, args, fsize_limit, as_limit, nullptr);
}

RunResult RunWithInput(const std::string& cwd, const std::vector<std::string>& args, const std::string& input) {
  // A program that stops reading early must not kill the test with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  return Spawn(cwd, args, -1, -1, &input);
}

RunResult RunOnTerminal(const std::string& cwd, const std::vector<std::string>& args) {
  return Spawn(cwd, args, -1, -1, nullptr, 1);
}

RunResult RunWithErrorOnTerminal(const std::string& cwd, const std::vector<std::string>& args,
                                 const std::string& input, int pause_ms, const std::string& later) {
  // The setting applies to the whole process and outlasts this call; an ignored signal also stays
  // ignored across fork and exec.
  std::signal(SIGPIPE, SIG_IGN);
  return Spawn(cwd, args, -1, -1, &input, 2, pause_ms, later);
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

const std::string& Banner() {
  static const std::string banner = Lines({
    "",
    "jexodec v1.2 - restores files carried in Jexo-encoded text messages",
    "Decodes whole files and files posted in parts, over many messages and runs.",
    "History: v1.0 single files, v1.1 files in parts, v1.2 safe final names.",
    "",
  });
  return banner;
}

const std::string& Usage() {
  static const std::string usage = Lines({
    "",
    "Usage: Jexodecoder v-1.2",
    "",
    "jexodec filename             (for normal operation) ",
    "jexodec \"*.txt\"              (for operation on multiple files)",
    "jexodec filename  /a         (for all debug output) ",
    "jexodec filename  /a  | more (for all debug output with paging) ",
  });
  return usage;
}

Files Expected(const Files& inputs, const Files& created) {
  Files all = inputs;
  // Assignment, not insert: a created file replaces an input of the same path.
  for (const auto& [k, v] : created) all[k] = v;
  Files with_dirs = all;
  for (const auto& [k, v] : all) {
    // Each slash that is not the last character marks a parent: "a/b/c.txt" adds "a/" and "a/b/",
    // while "a/" adds nothing. The entries go into a second map so that the one being walked stays
    // unchanged.
    for (size_t slash = k.find('/'); slash != std::string::npos && slash + 1 < k.size(); slash = k.find('/', slash + 1))
      with_dirs[k.substr(0, slash + 1)] = "";
  }
  return with_dirs;
}

}  // namespace harness
