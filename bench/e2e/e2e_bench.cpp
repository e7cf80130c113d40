// The end-to-end benchmark: jexodec on whole encoded messages, against the
// least work that moves the same bytes (floors.c), cp and base64 -d, all in
// one run and round-robin, so that a noisy machine shows in every command
// alike. Run it through bench/e2e/run.sh.
//
// Inputs come from a seeded generator and the project's test encoder
// (jexoenc); they are cached in a temporary directory and reused. Each round
// runs every command of a case once, the starting command rotating from round
// to round after one warm-up round, and every other round in reverse order;
// before each command the file system settles (sync, a short pause). A ratio is the median of the per-round
// ratios of wall times; MB/s counts decoded bytes over the median wall time;
// cpu s is the median of the rounds' user+system time and peak RSS the
// largest of the rounds (both from wait4); spread is the slowest round's wall
// time over the fastest's.
//
// jexodec syncs what it writes unless JEXODEC_SYNC=0 is in its environment.
// Every command runs with JEXODEC_SYNC removed from its environment, so that
// an outer setting cannot leak into a row; with --nosync every jexodec given
// gets a second row, "LABEL nosync", run with JEXODEC_SYNC=0.
//
// The floors come twice where jexodec syncs: as they are, and as "+sync"
// (loop+sync, floor+sync), which make their output durable as a syncing
// jexodec does (see floors.c). The first ratio column divides by the plain
// floor, the second by the "+sync" floor of the case: a syncing jexodec is
// read against the second, a "nosync" row against the first. The files in
// many small parts (interleaved, tiny-parts, tiny-even) have the floor that
// writes each part with one pwrite at its offset.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Options {
  std::string cache;
  std::string bin;                                            // directory holding jexoenc and floors
  std::vector<std::pair<std::string, std::string>> jexodecs;  // label, path
  bool nosync = false;                                        // a JEXODEC_SYNC=0 row for each jexodec too
  int rounds = 5;
  int settle_ms = 300;  // pause before each timed command
  long long random_bytes = 1LL << 30;
  long long other_bytes = 256LL << 20;
  std::vector<std::string> cases = {"random",      "zeros",      "escaped",   "ascii", "multipart", "small",
                                    "medium",      "smallparts", "interleaved", "tiny-parts", "tiny-even", "part",
                                    "bigpart"};
};

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "e2e_bench: %s\n", what.c_str());
  std::exit(1);
}

// ---- input generation ------------------------------------------------------

// The payload kinds. Escaped bytes are those that the encoder must escape
// (they would become NUL, LF, CR or '='), so every byte is escaped.
void MakePayload(const std::string& kind, long long n, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) Die("cannot create " + path);
  std::mt19937_64 gen(0x6a65786fULL ^ std::hash<std::string>{}(kind));
  static const unsigned char kEscaped[] = {0xD6, 0xE0, 0xE3, 0x13};
  static const char* kWords[] = {"the",  "decoder", "reads",  "a",    "line",  "of",     "text",
                                 "and",  "writes",  "bytes",  "into", "file",  "every",  "part",
                                 "size", "check",   "passes", "when", "whole", "message"};
  std::vector<unsigned char> block(1 << 20);
  size_t col = 0;
  for (long long done = 0; done < n;) {
    size_t k = static_cast<size_t>(std::min<long long>(n - done, static_cast<long long>(block.size())));
    for (size_t i = 0; i < k;) {
      uint64_t r = gen();
      if (kind == "random") {
        for (int b = 0; b < 8 && i < k; ++b) block[i++] = static_cast<unsigned char>(r >> (8 * b));
      } else if (kind == "zeros") {
        block[i++] = 0;
      } else if (kind == "escaped") {
        for (int b = 0; b < 32 && i < k; ++b) block[i++] = kEscaped[(r >> (2 * b)) & 3];
      } else {  // ascii: words, blanks and a line end now and then
        const char* w = kWords[r % 20];
        for (const char* p = w; *p && i < k; ++p, ++col) block[i++] = static_cast<unsigned char>(*p);
        if (i < k) block[i++] = col > 70 ? '\n' : ' ';
        if (col > 70) col = 0;
      }
    }
    if (std::fwrite(block.data(), 1, k, f) != k) Die("cannot write " + path);
    done += static_cast<long long>(k);
  }
  if (std::fclose(f) != 0) Die("cannot write " + path);
}

// The environment for a child: ours without JEXODEC_SYNC, and then `extra`
// (NAME=VALUE each).
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  static const char kSync[] = "JEXODEC_SYNC=";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, kSync, sizeof kSync - 1) != 0) env.emplace_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// What a child cost, from the clock and its rusage.
struct Usage {
  double wall = 0;  // seconds
  double cpu = 0;   // user + system seconds
  long max_rss_kib = 0;
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

int Spawn(const std::vector<std::string>& argv, const std::string& cwd, const std::string& in, const std::string& out,
          const std::vector<std::string>& extra_env = {}, Usage* usage = nullptr) {
  // Everything the child needs is made before the clock starts.
  std::vector<std::string> env = ChildEnvironment(extra_env);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (!in.empty()) {
      int fd = open(in.c_str(), O_RDONLY);
      if (fd < 0 || dup2(fd, 0) < 0) _exit(126);
      close(fd);
    }
    int fd = open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
    close(fd);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) < 0) Die("wait4");
  if (usage) {
    usage->wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    usage->cpu = Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
    usage->max_rss_kib = ru.ru_maxrss;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void MustRun(const std::vector<std::string>& argv, const std::string& cwd = "", const std::string& in = "",
             const std::string& out = "") {
  if (Spawn(argv, cwd, in, out) != 0) Die("failed: " + argv[0]);
}

// One case's inputs in the cache: `dir` holds payload.bin and the encoded
// message(s); done when dir/.done exists.
struct Input {
  std::string dir;
  long long payload = 0;
  std::vector<std::string> messages;  // file names in dir
};

Input Prepare(const Options& o, const std::string& kase) {
  Input in;
  std::string kind = kase;
  long long n = o.other_bytes;
  if (kase == "random") n = o.random_bytes;
  if (kase == "multipart") kind = "random";
  if (kase == "small") kind = "random", n = 10000 * 100;
  if (kase == "medium") kind = "random", n = 1000 * 100000;
  if (kase == "smallparts") kind = "random", n = 10000 * 300;
  if (kase == "interleaved") kind = "random", n = 8000 * 100;
  if (kase == "tiny-parts" || kase == "tiny-even") kind = "random", n = 100000;
  // A whole file posted as its one part, as some posters do: of the size of
  // the other cases, and of the random case's.
  const bool one_part = kase == "part" || kase == "bigpart";
  if (one_part) kind = "random";
  if (kase == "bigpart") n = o.random_bytes;
  in.payload = n;
  in.dir = o.cache + "/" + kase + "-" + std::to_string(n);
  const std::string jexoenc = o.bin + "/jexoenc";
  const std::string payload = in.dir + "/payload.bin";
  if (!fs::exists(in.dir + "/.done")) {
    std::fprintf(stderr, "generating %s ...\n", in.dir.c_str());
    fs::remove_all(in.dir);
    fs::create_directories(in.dir);
    MakePayload(kind, n, payload);
    if (kase == "multipart") {
      fs::create_directories(in.dir + "/parts");
      MustRun({jexoenc, "-p", "768000", "-o", in.dir + "/parts/p", "multi.bin"}, "", payload);
    } else if (kase == "small") {
      MustRun({jexoenc, "-f", "100", "small"}, "", payload, in.dir + "/msg.txt");
    } else if (kase == "medium") {
      MustRun({jexoenc, "-f", "100000", "medium"}, "", payload, in.dir + "/msg.txt");
    } else if (kase == "smallparts") {
      MustRun({jexoenc, "-f", "300", "smallp", "3"}, "", payload, in.dir + "/msg.txt");
    } else if (kase == "interleaved") {
      MustRun({jexoenc, "-p", "100", "-e", "inter.bin"}, "", payload, in.dir + "/msg.txt");
    } else if (kase == "tiny-parts") {
      MustRun({jexoenc, "-p", "1", "tiny.bin"}, "", payload, in.dir + "/msg.txt");
    } else if (kase == "tiny-even") {
      MustRun({jexoenc, "-p", "1", "-e", "tiny.bin"}, "", payload, in.dir + "/msg.txt");
    } else if (one_part) {
      MustRun({jexoenc, kase + ".bin", "1"}, "", payload, in.dir + "/msg.txt");
    } else {
      MustRun({jexoenc, kase + ".bin"}, "", payload, in.dir + "/msg.txt");
      MustRun({"base64", payload}, "", "", in.dir + "/payload.b64");
    }
    std::FILE* done = std::fopen((in.dir + "/.done").c_str(), "w");
    if (done) std::fclose(done);
  }
  if (kase == "multipart") {
    for (const auto& e : fs::directory_iterator(in.dir + "/parts"))
      in.messages.push_back("parts/" + e.path().filename().string());
    std::sort(in.messages.begin(), in.messages.end());
  } else {
    in.messages.push_back("msg.txt");
  }
  return in;
}

// ---- measuring --------------------------------------------------------------

struct Command {
  std::string label;
  std::vector<std::string> argv;
  std::string stdin_file, stdout_file;  // stdout relative to the work dir
  std::string decoded;                  // the file it leaves, for the check after the warm-up
  std::vector<std::string> env = {};    // NAME=VALUE added to its environment
  bool jexodec = false;                 // a row of a jexodec, not a yardstick
  bool synced = false;                  // a yardstick that syncs its output as jexodec does
  std::vector<double> walls = {}, cpus = {};
  long max_rss = 0;
};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A fresh work directory holding links to the case's messages.
void FreshWork(const std::string& work, const Input& in) {
  fs::remove_all(work);
  fs::create_directories(work);
  for (const auto& m : in.messages) fs::create_symlink(in.dir + "/" + m, work + "/" + fs::path(m).filename().string());
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool SameContent(const std::string& a, const std::string& b) { return Spawn({"cmp", "-s", a, b}, "", "", "") == 0; }

void RunCase(const Options& o, const std::string& kase) {
  Input in = Prepare(o, kase);
  // A work directory of this run's own: two runs sharing the cache of
  // inputs would otherwise decode into each other's directory.
  const std::string work = o.cache + "/work-" + std::to_string(getpid());
  const std::string floors = o.bin + "/floors";
  std::vector<Command> cmds;
  std::string title;
  const std::string payload_mb = std::to_string(in.payload / 1000000) + " MB";
  const bool single = kase == "random" || kase == "zeros" || kase == "escaped" || kase == "ascii";
  // The rows of every jexodec given, with these arguments.
  auto add_jexodecs = [&](const std::vector<std::string>& args, const std::string& decoded) {
    for (const auto& [label, path] : o.jexodecs) {
      std::vector<std::string> argv = {path};
      argv.insert(argv.end(), args.begin(), args.end());
      cmds.push_back({label, argv, "", "", decoded, {}, true});
      if (o.nosync) cmds.push_back({label + " nosync", argv, "", "", decoded, {"JEXODEC_SYNC=0"}, true});
    }
  };
  if (single) {
    title = kase + ": one single-part file, " + payload_mb + " payload";
    add_jexodecs({"msg.txt"}, Upper(kase) + ".BIN");
    std::vector<std::string> loop = {floors, "loop", "msg.txt", "loop.out", std::to_string(in.payload)};
    cmds.push_back({"loop", loop, "", "", ""});
    loop[1] = "loop-sync";
    cmds.push_back({"loop+sync", loop, "", "", "", {}, false, true});
    cmds.push_back({"cp", {"cp", "msg.txt", "cp.out"}, "", "", ""});
    cmds.push_back({"base64 -d", {"base64", "-d"}, in.dir + "/payload.b64", "b64.out", "b64.out"});
  } else if (kase == "multipart") {
    title = "multipart: " + payload_mb + " in " + std::to_string(in.messages.size()) +
            " parts of 768000 bytes, one message file each";
    add_jexodecs({"*.txt"}, "MULTI.BIN");
    std::vector<std::string> argv = {floors, "multipart", "floor.out", std::to_string(in.payload), "768000"};
    for (const auto& m : in.messages) argv.push_back(fs::path(m).filename().string());
    cmds.push_back({"floor", argv, "", "", ""});
    argv[1] = "multipart-sync";
    cmds.push_back({"floor+sync", argv, "", "", "", {}, false, true});
  } else if (kase == "small") {
    title = "small: one message holding 10000 single-part files of 100 bytes";
    add_jexodecs({"msg.txt"}, "");
    cmds.push_back({"floor", {floors, "small", "msg.txt", "10000", "100", "SMALL"}, "", "", ""});
    cmds.push_back(
        {"floor+sync", {floors, "small-sync", "msg.txt", "10000", "100", "SMALL"}, "", "", "", {}, false, true});
  } else if (kase == "medium") {
    title = "medium: one message holding 1000 single-part files of 100000 bytes";
    add_jexodecs({"msg.txt"}, "");
    cmds.push_back({"floor", {floors, "small", "msg.txt", "1000", "100000", "MEDIUM"}, "", "", ""});
    cmds.push_back(
        {"floor+sync", {floors, "small-sync", "msg.txt", "1000", "100000", "MEDIUM"}, "", "", "", {}, false, true});
  } else if (kase == "smallparts") {
    title = "smallparts: one message holding 10000 files of 300 bytes, each in 3 parts one after another";
    add_jexodecs({"msg.txt"}, "");
  } else if (kase == "part" || kase == "bigpart") {
    title = kase + ": one file posted as one part, " + payload_mb + " payload";
    add_jexodecs({"msg.txt"}, Upper(kase) + ".BIN");
    std::vector<std::string> loop = {floors, "loop", "msg.txt", "loop.out", std::to_string(in.payload)};
    cmds.push_back({"loop", loop, "", "", ""});
    loop[1] = "loop-sync";
    cmds.push_back({"loop+sync", loop, "", "", "", {}, false, true});
  } else if (kase == "interleaved" || kase == "tiny-parts" || kase == "tiny-even") {
    const bool tiny = kase != "interleaved";
    const bool even = kase != "tiny-parts";
    title = tiny ? "tiny: one file in 100000 parts of 1 byte, " : "interleaved: one file in 8000 parts of 100 bytes, ";
    title += even ? "even parts first, then odd" : "in order";
    add_jexodecs({"msg.txt"}, tiny ? "TINY.BIN" : "INTER.BIN");
    std::vector<std::string> argv = {floors,          "parts", "msg.txt", "floor.out", std::to_string(in.payload),
                                     tiny ? "1" : "100", even ? "even" : "inorder"};
    cmds.push_back({"floor", argv, "", "", ""});
    argv[1] = "parts-sync";
    cmds.push_back({"floor+sync", argv, "", "", "", {}, false, true});
  } else {
    Die("unknown case " + kase);
  }

  for (int round = -1; round < o.rounds; ++round) {
    size_t start = round < 0 ? 0 : static_cast<size_t>(round) % cmds.size();
    for (size_t k = 0; k < cmds.size(); ++k) {
      // Odd rounds run backwards: each command follows its one neighbour in
      // one round and the other in the next.
      const size_t at = round % 2 == 0 ? start + k : start + cmds.size() - k;
      Command& c = cmds[at % cmds.size()];
      FreshWork(work, in);
      // What the command before left behind (its removed output's pages and
      // blocks, the journal, the kernel's background work on them) settles
      // before the clock starts, so that no command pays for its predecessor.
      sync();
      usleep(o.settle_ms * 1000);
      std::string out = c.stdout_file.empty() ? "" : work + "/" + c.stdout_file;
      Usage u;
      int status = Spawn(c.argv, work, c.stdin_file, out, c.env, &u);
      if (status != 0) Die(c.label + " exited with " + std::to_string(status));
      if (round < 0) {
        // The warm-up round checks that every command did its job.
        if (!c.decoded.empty() && !SameContent(work + "/" + c.decoded, in.dir + "/payload.bin"))
          Die(c.label + " did not reproduce the payload in " + kase);
        continue;
      }
      c.walls.push_back(u.wall);
      c.cpus.push_back(u.cpu);
      c.max_rss = std::max(c.max_rss, u.max_rss_kib);
    }
  }
  fs::remove_all(work);

  std::printf("\n== %s\n", title.c_str());
  // The base is the first yardstick; a case without one is measured
  // against its first row.
  auto yardstick = std::find_if(cmds.begin(), cmds.end(), [](const Command& c) { return !c.jexodec; });
  const Command& base = yardstick != cmds.end() ? *yardstick : cmds.front();
  auto synced = std::find_if(cmds.begin(), cmds.end(), [](const Command& c) { return c.synced; });
  auto ratio = [](const Command& c, const Command& to) {
    std::vector<double> ratios;
    for (size_t r = 0; r < c.walls.size(); ++r) ratios.push_back(c.walls[r] / to.walls[r]);
    return Median(ratios);
  };
  int width = 12;
  for (const Command& c : cmds) width = std::max(width, static_cast<int>(c.label.size()));
  std::printf("%-*s %9s %7s %8s %10s %12s %12s", width, "command", "wall s", "spread", "cpu s", "MB/s", "peak RSS",
              ("/ " + base.label).c_str());
  if (synced != cmds.end()) std::printf(" %12s", ("/ " + synced->label).c_str());
  std::printf("\n");
  for (const Command& c : cmds) {
    double wall = Median(c.walls);
    auto [fastest, slowest] = std::minmax_element(c.walls.begin(), c.walls.end());
    std::printf("%-*s %9.3f %6.2fx %8.3f %10.1f %8.1f MiB %11.2fx", width, c.label.c_str(), wall, *slowest / *fastest,
                Median(c.cpus), static_cast<double>(in.payload) / 1e6 / wall, static_cast<double>(c.max_rss) / 1024.0,
                ratio(c, base));
    if (synced != cmds.end()) std::printf(" %11.2fx", ratio(c, *synced));
    std::printf("\n");
  }
  std::fflush(stdout);
}

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> v;
  size_t at = 0;
  while (at <= s.size()) {
    size_t comma = s.find(',', at);
    if (comma == std::string::npos) comma = s.size();
    if (comma > at) v.push_back(s.substr(at, comma - at));
    at = comma + 1;
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  const char* tmp = std::getenv("TMPDIR");
  o.cache = std::string(tmp && *tmp ? tmp : "/tmp") + "/jexodec-e2e-bench";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Die("missing value for " + a);
      return argv[++i];
    };
    if (a == "--cache")
      o.cache = value();
    else if (a == "--bin")
      o.bin = value();
    else if (a == "--rounds")
      o.rounds = std::atoi(value().c_str());
    else if (a == "--settle-ms")
      o.settle_ms = std::atoi(value().c_str());
    else if (a == "--random-mib")
      o.random_bytes = std::atoll(value().c_str()) << 20;
    else if (a == "--mib")
      o.other_bytes = std::atoll(value().c_str()) << 20;
    else if (a == "--cases")
      o.cases = Split(value());
    else if (a == "--nosync")
      o.nosync = true;
    else if (a == "--jexodec") {
      std::string v = value();
      size_t eq = v.find('=');
      if (eq == std::string::npos)
        o.jexodecs.emplace_back("jexodec", v);
      else
        o.jexodecs.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else {
      Die("usage: e2e_bench --bin DIR --jexodec [LABEL=]PATH... [--nosync] [--cache DIR] [--rounds N] "
          "[--random-mib N] [--mib N] [--settle-ms N] [--cases random,zeros,escaped,ascii,multipart,small,"
          "medium,smallparts,interleaved,tiny-parts,tiny-even,part,bigpart]");
    }
  }
  if (o.bin.empty() || o.jexodecs.empty() || o.rounds < 1) Die("--bin and --jexodec are needed, --rounds >= 1");
  for (auto& j : o.jexodecs) j.second = fs::absolute(j.second).string();
  o.bin = fs::absolute(o.bin).string();
  fs::create_directories(o.cache);
  std::printf("cache %s, %d rounds after a warm-up\n", o.cache.c_str(), o.rounds);
  for (const auto& k : o.cases) RunCase(o, k);
  return 0;
}
