// The order of the program's system calls, as strace records them: no name
// is put on data, and no part-info list put in place, while a write to them
// is not yet synced (an assembly file's name needs only its length synced,
// its 0xFF fill standing for bytes no list names received); no success line is printed before the directory that
// holds the new names is synced; and with JEXODEC_SYNC=0 nothing is synced.
//
// Standard output is a terminal here, so that stdio writes each line as it
// is printed: with a file or a pipe every line would come out at the exit,
// after every sync, and the order of line and sync would tell nothing. So
// each success line is held to the sync after its own file's name, and a
// run is not asked to sync the directory after names that no line reports
// (a part-info list put in place late in a run that completes nothing).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/jexo_encoder.h"
#include "support/part_list.h"

namespace {

using harness::Files;

// One recorded call: its name, its arguments with every string and every
// descriptor's path (strace -y) decoded, and its result.
struct Arg {
  std::string text;  // as strace shows it, escapes and all
  long long num = 0;  // its leading number, when it has one
  std::string str;   // a quoted string's bytes
  std::string path;  // the path strace shows behind a descriptor
};
struct Call {
  std::string name;
  std::vector<Arg> args;
  long long ret = -1;
  std::string ret_path;
  size_t line = 0;  // in the trace, 1-based
};

// "\x41\x42" (strace -xx) into its bytes.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      out += static_cast<char>(std::strtol(s.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The path inside "...<path>" of a descriptor, "" when there is none.
std::string AnglePath(const std::string& s) {
  size_t open = s.find('<');
  size_t close = s.rfind('>');
  if (open == std::string::npos || close == std::string::npos || close < open) return "";
  return Unescape(s.substr(open + 1, close - open - 1));
}

Arg ParseArg(const std::string& text) {
  Arg a;
  a.text = text;
  a.num = std::strtoll(text.c_str(), nullptr, 0);
  if (!text.empty() && text[0] == '"') {
    a.str = Unescape(text.substr(1, text.find('"', 1) - 1));
  } else {
    a.path = AnglePath(text);
  }
  return a;
}

// One line of `strace -f -y -xx`, "PID name(args) = result"; false for the
// lines that are no finished call.
bool ParseLine(const std::string& line, Call* c) {
  size_t at = line.find(' ');
  size_t paren = line.find('(');
  if (at == std::string::npos || paren == std::string::npos || paren < at) return false;
  c->name = line.substr(at + 1, paren - at - 1);
  c->args.clear();
  int depth = 0;
  bool quoted = false;
  bool angled = false;
  std::string cur;
  size_t i = paren + 1;
  for (; i < line.size(); ++i) {
    char ch = line[i];
    if (quoted) {
      quoted = ch != '"';
    } else if (angled) {
      angled = ch != '>';
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == '<') {
      angled = true;
    } else if (ch == '(' || ch == '[' || ch == '{') {
      ++depth;
    } else if (ch == ']' || ch == '}') {
      --depth;
    } else if (ch == ')') {
      if (depth == 0) break;
      --depth;
    } else if (ch == ',' && depth == 0) {
      c->args.push_back(ParseArg(cur));
      cur.clear();
      continue;
    } else if (ch == ' ' && cur.empty()) {
      continue;
    }
    cur += ch;
  }
  if (!cur.empty()) c->args.push_back(ParseArg(cur));
  size_t eq = line.find(" = ", i);
  if (i >= line.size() || eq == std::string::npos) return false;
  std::string ret = line.substr(eq + 3);
  c->ret = std::strtoll(ret.c_str(), nullptr, 0);
  c->ret_path = ret.empty() || ret[0] == '-' ? "" : AnglePath(ret.substr(0, ret.find(' ')));
  return true;
}

// "a//b/./c/" as "a/b/c".
std::string Normal(const std::string& path) {
  std::string n = std::filesystem::path(path).lexically_normal().string();
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  return n;
}

constexpr int64_t kAll = INT64_MAX;

bool Has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// Follows the files of one directory through a trace: what each holds, what
// of it has been written since its last sync, which names stand for it.
class SyncChecker {
 public:
  // `dir`, its files as they are before the run (all on disk already);
  // `assembly_size`, the size of the file that the part-info lists describe.
  SyncChecker(const std::string& dir, const Files& before, int64_t assembly_size)
      : dir_(Normal(dir)), size_(assembly_size) {
    for (const auto& [name, content] : before) {
      names_[dir_ + "/" + name] = New();
      files_.back().content = content;
    }
  }

  void Feed(const Call& c) {
    const std::string& n = c.name;
    if (c.ret < 0) return;  // a failed call changed nothing
    if (n == "open" || n == "openat" || n == "creat") {
      Opened(c);
    } else if (n == "close") {
      fds_.erase(FdArg(c, 0));
    } else if (n == "dup" || n == "dup2" || n == "dup3" ||
               (n == "fcntl" && Has(c.args[1].text, "F_DUPFD"))) {
      fds_[static_cast<int>(c.ret)] = fds_.count(FdArg(c, 0)) ? fds_[FdArg(c, 0)] : Fd{};
    } else if (n == "lseek") {
      fds_[FdArg(c, 0)].offset = c.ret;
    } else if (n == "write" || n == "pwrite64") {
      Wrote(c);
    } else if (n == "copy_file_range") {
      Copied(c);
    } else if (n == "writev" || n == "pwritev" || n == "pwritev2" || n == "ftruncate" || n == "fallocate") {
      if (File* f = FileOf(c, 0)) {
        f->dirty = {{0, kAll}};
        if (n == "ftruncate") f->content.resize(static_cast<size_t>(c.args[1].num), '\0');
        if (n != "ftruncate") f->known = false;
      }
    } else if (n == "fsync" || n == "fdatasync") {
      if (Normal(c.args[0].path) == dir_) {
        events_.push_back({'S', c.line, ""});
      } else if (File* f = FileOf(c, 0)) {
        f->dirty.clear();
        f->synced_length = f->content.size();
      }
    } else if (n == "syncfs" || n == "sync") {
      for (File& f : files_) {
        f.dirty.clear();
        f.synced_length = f.content.size();
      }
      events_.push_back({'S', c.line, ""});
    } else if (n == "rename" || n == "renameat" || n == "renameat2") {
      Renamed(c);
    } else if (n == "link" || n == "linkat") {
      Linked(c);
    } else if (n == "unlink" || n == "unlinkat") {
      names_.erase(Path(c, n == "unlink" ? -1 : 0, n == "unlink" ? 0 : 1));
    }
  }

  // Every success line printed after a sync of the directory that follows
  // the latest name put on the file it reports.
  void CheckLines() {
    for (size_t i = 0; i < events_.size(); ++i) {
      if (events_[i].kind != 'D') continue;
      size_t named = i;
      while (named > 0 && !(events_[named - 1].kind == 'N' && events_[named - 1].name == events_[i].name)) --named;
      if (named == 0) continue;  // no name put in this run: nothing to sync
      bool synced = false;
      for (size_t j = named; j < i; ++j) synced = synced || events_[j].kind == 'S';
      if (!synced)
        Problem(events_[i].line, "\"Decoded\" for " + events_[i].name +
                                     " printed before the directory is synced after its name was put at line " +
                                     std::to_string(events_[named - 1].line));
    }
  }

  std::vector<std::string> problems;

 private:
  struct File {
    std::string content;
    bool known = true;  // content follows every write made
    harness::Ranges dirty;  // [a, b) byte ranges written since the last sync
    size_t synced_length = 0;  // the length of the content at the last sync
  };
  struct Fd {
    int file = -1;  // into files_, -1 for one outside the directory
    int64_t offset = 0;
  };

  int New() {
    files_.push_back(File{});
    return static_cast<int>(files_.size() - 1);
  }

  static int FdArg(const Call& c, size_t i) { return static_cast<int>(c.args[i].num); }

  File* FileOf(const Call& c, size_t i) {
    auto it = fds_.find(FdArg(c, i));
    return it == fds_.end() || it->second.file < 0 ? nullptr : &files_[static_cast<size_t>(it->second.file)];
  }

  // The full path of the name in argument `name_at`, relative to the
  // directory descriptor in argument `dir_at` (-1: the working directory).
  std::string Path(const Call& c, int dir_at, size_t name_at) {
    const std::string& name = c.args[name_at].str;
    if (!name.empty() && name[0] == '/') return Normal(name);
    std::string base = dir_at < 0 ? dir_ : c.args[static_cast<size_t>(dir_at)].path;
    return Normal(base + "/" + name);
  }

  void Opened(const Call& c) {
    const bool at = c.name == "openat";
    const std::string& flags = c.args[at ? 2 : 1].text;
    std::string path = Path(c, at ? 0 : -1, at ? 1 : 0);
    Fd fd;
    if (Has(flags, "O_TMPFILE")) {
      if (Normal(path) == dir_) fd.file = New();
    } else if (std::filesystem::path(path).parent_path() == dir_ && !Has(flags, "O_DIRECTORY")) {
      auto it = names_.find(path);
      fd.file = it != names_.end() ? it->second : (names_[path] = New());
      if (c.name == "creat" || Has(flags, "O_TRUNC")) {
        files_[static_cast<size_t>(fd.file)].content.clear();
        files_[static_cast<size_t>(fd.file)].dirty = {{0, kAll}};
      }
    }
    fds_[static_cast<int>(c.ret)] = fd;
  }

  // The success lines in a write to standard output, by the name each
  // reports ("... --> NAME").
  void Printed(const Call& c) {
    const std::string& text = c.args[1].str;
    for (size_t at = text.find("Decoded"); at != std::string::npos; at = text.find("Decoded", at + 1)) {
      size_t arrow = text.find(" --> ", at);
      if (arrow == std::string::npos) break;
      size_t end = text.find_first_of("\r\n", arrow);
      events_.push_back({'D', c.line, text.substr(arrow + 5, end == std::string::npos ? end : end - arrow - 5)});
    }
  }

  void Wrote(const Call& c) {
    if (FdArg(c, 0) == 1) Printed(c);
    auto it = fds_.find(FdArg(c, 0));
    if (it == fds_.end() || it->second.file < 0) return;
    File& f = files_[static_cast<size_t>(it->second.file)];
    int64_t at = c.name == "write" ? it->second.offset : c.args[3].num;
    if (c.name == "write") it->second.offset += c.ret;
    if (f.content.size() < static_cast<size_t>(at + c.ret)) f.content.resize(static_cast<size_t>(at + c.ret), '\0');
    f.content.replace(static_cast<size_t>(at), static_cast<size_t>(c.ret), c.args[1].str, 0, static_cast<size_t>(c.ret));
    f.dirty.emplace_back(at, at + c.ret);
  }

  // copy_file_range(in, [offset], out, NULL, n): bytes of one file written
  // at the other's position.
  void Copied(const Call& c) {
    auto it = fds_.find(FdArg(c, 2));
    if (it == fds_.end() || it->second.file < 0) return;
    File& to = files_[static_cast<size_t>(it->second.file)];
    const int64_t at = it->second.offset;
    it->second.offset += c.ret;
    const File* from = FileOf(c, 0);
    const int64_t from_at = std::strtoll(c.args[1].text.c_str() + 1, nullptr, 0);
    if (to.content.size() < static_cast<size_t>(at + c.ret)) to.content.resize(static_cast<size_t>(at + c.ret), '\0');
    if (from && from->known && from->content.size() >= static_cast<size_t>(from_at + c.ret)) {
      to.content.replace(static_cast<size_t>(at), static_cast<size_t>(c.ret), from->content,
                         static_cast<size_t>(from_at), static_cast<size_t>(c.ret));
    } else {
      to.known = false;
    }
    to.dirty.emplace_back(at, at + c.ret);
  }

  void Renamed(const Call& c) {
    const bool plain = c.name == "rename";
    std::string from = Path(c, plain ? -1 : 0, plain ? 0 : 1);
    std::string to = Path(c, plain ? -1 : 2, plain ? 1 : 3);
    int moved = names_.count(from) ? names_[from] : -1;
    PutInPlace(moved, to, c);
    if (c.name == "renameat2" && Has(c.args[4].text, "RENAME_EXCHANGE")) {
      int other = names_.count(to) ? names_[to] : -1;
      names_[from] = other;
    } else {
      names_.erase(from);
    }
    names_[to] = moved;
  }

  void Linked(const Call& c) {
    const bool plain = c.name == "link";
    const std::string& source = c.args[plain ? 0 : 1].str;
    std::string to = Path(c, plain ? -1 : 2, plain ? 1 : 3);
    int file = -1;
    const std::string proc = "/proc/self/fd/";
    if (!plain && source.empty()) {
      file = fds_.count(FdArg(c, 0)) ? fds_[FdArg(c, 0)].file : -1;
    } else if (source.compare(0, proc.size(), proc) == 0) {
      int fd = std::atoi(source.c_str() + proc.size());
      file = fds_.count(fd) ? fds_[fd].file : -1;
    } else {
      std::string from = Path(c, plain ? -1 : 0, plain ? 0 : 1);
      file = names_.count(from) ? names_[from] : -1;
    }
    PutInPlace(file, to, c);
    names_[to] = file;
  }

  // Checks a name put on `file`: its own writes are synced, and when it is
  // a part-info list, so is every byte of the assembly that it marks as
  // received.
  void PutInPlace(int file, const std::string& to, const Call& c) {
    std::string name = std::filesystem::path(to).filename().string();
    events_.push_back({'N', c.line, name});
    if (file < 0) return;  // not one of the directory's files
    const File& f = files_[static_cast<size_t>(file)];
    if (IsAssemblyName(name)) {
      // An assembly file needs only its length on disk before its name: its
      // 0xFF fill stands for bytes that no list names received, and the
      // list check below holds every byte a list names received to its sync.
      if (f.synced_length != f.content.size())
        Problem(c.line, c.name + " puts " + name + " in place before its length is synced");
    } else if (!f.dirty.empty()) {
      Problem(c.line, c.name + " puts " + name + " in place while writes to it are not synced");
    }
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".DEC") != 0) return;
    auto assembly = names_.find(to.substr(0, to.size() - 4) + ".TMP");
    if (assembly == names_.end() || assembly->second < 0) return;
    const File& a = files_[static_cast<size_t>(assembly->second)];
    harness::Ranges missing;
    if (!f.known || !harness::ParseList(f.content, size_, &missing)) {
      if (!a.dirty.empty()) Problem(c.line, c.name + " puts the list " + name + " in place over unsynced assembly writes");
      return;
    }
    // The received bytes, [a, b) each: those between the missing ranges.
    harness::Ranges received;
    int64_t from = 0;
    for (const auto& [lo, hi] : missing) {
      if (lo - 1 > from) received.emplace_back(from, lo - 1);
      from = hi;
    }
    if (size_ > from) received.emplace_back(from, size_);
    for (const auto& [ra, rb] : received) {
      for (const auto& [da, db] : a.dirty) {
        if (da < rb && ra < db) {
          Problem(c.line, c.name + " puts the list " + name + " in place, marking as received byte " +
                              std::to_string(std::max(ra, da) + 1) + " of the assembly, whose write is not synced");
          return;
        }
      }
    }
  }

  // NAME.TMP of a file in parts; DECODE.TMP is never given a name.
  static bool IsAssemblyName(const std::string& name) {
    return name != "DECODE.TMP" && name.size() >= 4 && name.compare(name.size() - 4, 4, ".TMP") == 0;
  }

  void Problem(size_t line, const std::string& what) {
    problems.push_back("trace line " + std::to_string(line) + ": " + what);
  }

  std::string dir_;
  int64_t size_;
  std::vector<File> files_;
  std::map<std::string, int> names_;  // full path -> into files_, -1: not followed
  std::map<int, Fd> fds_;
  struct Event {
    char kind;  // N: a name put in place, S: the directory synced, D: a success line
    size_t line;
    std::string name;  // the name put, or the one the line reports
  };
  std::vector<Event> events_;
};

const char* const kTraced =
    "open,openat,creat,close,dup,dup2,dup3,fcntl,lseek,write,pwrite64,copy_file_range,writev,pwritev,pwritev2,ftruncate,"
    "fallocate,fsync,fdatasync,syncfs,sync,rename,renameat,renameat2,link,linkat,unlink,unlinkat";

struct Traced {
  int status = -1;  // of strace, which exits as the program did
  std::string trace;
  std::string err;
};

// Runs the program under strace in `dir` with `env` added, standard output
// on a terminal.
Traced RunTraced(const std::string& dir, const std::vector<std::string>& args,
                 const std::vector<std::string>& env) {
  harness::ScratchDir scratch;
  Traced t;
  std::string trace = scratch.path + "/trace";
  std::string err = scratch.path + "/err";
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return t;
  std::string slave = ::ptsname(master);
  std::vector<std::string> argv_s = {"strace", "-f", "-qq", "-y", "-xx", "-s", "1048576", "-o", trace,
                                     "-e", std::string("trace=") + kTraced, harness::ProgramPath()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int out = ::open(slave.c_str(), O_WRONLY | O_NOCTTY);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || e < 0 || in < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(e, 2);
    ::unsetenv("JEXODEC_SYNC");
    for (const auto& kv : env) ::putenv(const_cast<char*>(kv.c_str()));
    ::execvp("strace", argv.data());
    ::_exit(127);
  }
  // The terminal is drained while the run lasts, so that it never blocks.
  char buf[4096];
  int status = 0;
  for (int waited_ms = 0; ::waitpid(pid, &status, WNOHANG) == 0; waited_ms += 50) {
    if (waited_ms > 60000) ::kill(pid, SIGKILL);
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0 && ::read(master, buf, sizeof buf) <= 0) ::usleep(50000);
  }
  ::close(master);
  t.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  t.trace = harness::ReadFile(trace);
  t.err = harness::ReadFile(err);
  return t;
}

// Why strace cannot be used here, or "" when it can.
std::string StraceRefused() {
  harness::ScratchDir dir;
  Traced t = RunTraced(dir.path, {"-h"}, {});
  if (t.status == 127) return "strace is not installed";
  if (t.trace.empty() || !t.err.empty()) return "strace cannot trace here: " + t.err;
  return "";
}

// The calls of a trace in the order they returned. A call that another
// thread's call interrupted in the trace ("PID name(args <unfinished ...>",
// later "PID <... name resumed>rest") is taken whole where it returned: a
// sync counts from its return.
std::vector<Call> Calls(const std::string& trace) {
  static const std::string kUnfinished = " <unfinished ...>";
  static const std::string kResumed = " resumed>";
  std::vector<Call> calls;
  std::map<std::string, std::string> begun;  // by the thread's id: the call so far
  std::istringstream in(trace);
  size_t n = 0;
  Call c;
  for (std::string line; std::getline(in, line);) {
    c.line = ++n;
    const std::string pid = line.substr(0, line.find(' '));
    if (line.size() > kUnfinished.size() &&
        line.compare(line.size() - kUnfinished.size(), kUnfinished.size(), kUnfinished) == 0) {
      begun[pid] = line.substr(0, line.size() - kUnfinished.size());
      continue;
    }
    const size_t resumed = line.find(kResumed);
    if (line.compare(pid.size(), 5, " <...") == 0 && resumed != std::string::npos && begun.count(pid)) {
      line = begun[pid] + line.substr(resumed + kResumed.size());
      begun.erase(pid);
    }
    if (ParseLine(line, &c)) calls.push_back(c);
  }
  return calls;
}

const std::string kW = testenc::RandomBytes(10000, 81);
const std::string kV = testenc::RandomBytes(3000, 82);
const std::string kM = testenc::RandomBytes(9000, 83);
// Parts larger than the window of a part held in a file (16 KiB).
const std::string kL = testenc::RandomBytes(60000, 84);

// Files of a few hundred bytes named s000.bin, s001.bin, ..., each followed
// by a second copy of itself every `again` files (its name exists by then).
struct Many {
  std::string msg;
  Files decoded;
};
Many ManySmall(int n, int again) {
  Many m;
  std::string& msg = m.msg;
  for (int k = 0; k < n; ++k) {
    const std::string name = "s" + std::to_string(1000 + k).substr(1) + ".bin";
    const std::string data = testenc::RandomBytes(200 + static_cast<size_t>(k), static_cast<uint32_t>(k));
    msg += testenc::EncodeFile(name, data);
    if (k % again == again - 1) msg += testenc::EncodeFile(name, data);
    m.decoded["S" + name.substr(1, 3) + ".BIN"] = data;
  }
  return m;
}
const Many kMany = ManySmall(200, 9);

// Files of kV's size in three parts, p000.bin, p001.bin, ...: one after the
// other, or the first parts of all, then the second parts, then the third.
Many ManyInParts(int n, bool round_robin) {
  Many m;
  std::vector<std::string> parts(3);
  for (int k = 0; k < n; ++k) {
    const std::string name = "p" + std::to_string(1000 + k).substr(1) + ".bin";
    const std::string data = testenc::RandomBytes(kV.size(), 500 + static_cast<uint32_t>(k));
    for (int p = 0; p < 3; ++p) {
      const std::string part = testenc::EncodePart(name, data, p + 1, 1000 * p + 1, 1000 * (p + 1));
      (round_robin ? parts[static_cast<size_t>(p)] : m.msg) += part;
    }
    m.decoded["P" + name.substr(1, 3) + ".BIN"] = data;
  }
  for (const std::string& p : parts) m.msg += p;
  return m;
}
const Many kInParts = ManyInParts(200, false);
const Many kInPartsRoundRobin = ManyInParts(70, true);

struct Step {
  std::string source;
  std::string content;
};
struct Scenario {
  const char* name;
  std::vector<Step> runs;
  Files after;  // the decoded files that the runs leave
  const std::string* parts_of = &kM;  // the file in parts that the lists describe
  // The bound beyond which a part is held in a file, not in memory (a build
  // with JEXODEC_TEST_HOOKS reads it); nullptr: as built.
  const char* part_memory_max = nullptr;
};

const Scenario kScenarios[] = {
    // Two files in one sourcefile: two names, two success lines.
    {"SingleParts",
     {{"a.txt", testenc::EncodeFile("w.bin", kW) + testenc::EncodeFile("v.bin", kV)}},
     {{"W.BIN", kW}, {"V.BIN", kV}}},
    // Three parts over two runs: the assembly made, narrowed, completed.
    {"ThreePartsTwoRuns",
     {{"a.txt", testenc::EncodePart("m.bin", kM, 1, 1, 3000) + testenc::EncodePart("m.bin", kM, 3, 6001, 9000)},
      {"b.txt", testenc::EncodePart("m.bin", kM, 2, 3001, 6000)}},
     {{"M.BIN", kM}}},
    // The same with every part held in a file while it is decoded and then
    // copied into the assembly.
    {"PartsHeldInFiles",
     {{"a.txt", testenc::EncodePart("l.bin", kL, 1, 1, 25000) + testenc::EncodePart("l.bin", kL, 3, 45001, 60000)},
      {"b.txt", testenc::EncodePart("l.bin", kL, 2, 25001, 45000)}},
     {{"L.BIN", kL}},
     &kL,
     "0"},
    // More small files than three batches hold, some of them twice: one
    // batch is synced while the next fills, and named while a third fills.
    {"ManyInFlight", {{"a.txt", kMany.msg}}, kMany.decoded},
    // Files in parts assembled while they wait, and more begun at once
    // than wait together, whose lists and assemblies are written out.
    {"PartsInFlight", {{"a.txt", kInParts.msg}}, kInParts.decoded, &kV},
    {"PartsInFlightRoundRobin", {{"a.txt", kInPartsRoundRobin.msg}}, kInPartsRoundRobin.decoded, &kV},
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class SyncOrder : public testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    static const std::string refused = StraceRefused();
    if (!refused.empty()) GTEST_SKIP() << refused;
  }

  // Runs the scenario traced, with `env`; each run's trace goes to `check`
  // with the directory as it was before that run.
  template <typename Check>
  void RunAll(std::vector<std::string> env, Check check) {
    const Scenario& s = GetParam();
    if (s.part_memory_max) env.push_back(std::string("JEXODEC_TEST_PART_MEMORY_MAX=") + s.part_memory_max);
    // Traced, a run is slow: its files wait until batches fill, as in a
    // fast run, so that a batch is synced while the next fills.
    env.push_back("JEXODEC_TEST_BATCH_WAIT_MS=60000");
    harness::ScratchDir dir;
    const std::string real = std::filesystem::canonical(dir.path).string();
    for (const Step& step : s.runs) {
      SCOPED_TRACE(step.source);
      harness::WriteFile(dir.path + "/" + step.source, step.content);
      Files before = harness::Snapshot(dir.path);
      Traced t = RunTraced(dir.path, {step.source}, env);
      ASSERT_EQ(t.status, 0) << t.err;
      check(real, before, t.trace);
    }
    Files files = harness::Snapshot(dir.path);
    for (const auto& [name, content] : s.after) EXPECT_TRUE(files[name] == content) << name;
  }
};

TEST_P(SyncOrder, NamesOnlySyncedDataAndSyncsTheDirectoryBeforeSuccess) {
  RunAll({}, [](const std::string& dir, const Files& before, const std::string& trace) {
    SyncChecker checker(dir, before, static_cast<int64_t>(GetParam().parts_of->size()));
    for (const Call& c : Calls(trace)) checker.Feed(c);
    checker.CheckLines();
    std::string all;
    for (const auto& p : checker.problems) all += p + "\n";
    // The trace itself, numbered, for a failure to be read from the log.
    if (!checker.problems.empty()) {
      std::istringstream lines(trace);
      size_t n = 0;
      for (std::string line; std::getline(lines, line) && n < 600;) all += std::to_string(++n) + ": " + line + "\n";
    }
    EXPECT_TRUE(checker.problems.empty()) << all;
  });
}

TEST_P(SyncOrder, TurnedOffSyncsNothing) {
  RunAll({"JEXODEC_SYNC=0"}, [](const std::string&, const Files&, const std::string& trace) {
    for (const Call& c : Calls(trace))
      EXPECT_TRUE(c.name != "fsync" && c.name != "fdatasync" && c.name != "syncfs" && c.name != "sync")
          << "trace line " << c.line << ": " << c.name;
  });
}

INSTANTIATE_TEST_SUITE_P(Runs, SyncOrder, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& i) { return std::string(i.param.name); });

}  // namespace
