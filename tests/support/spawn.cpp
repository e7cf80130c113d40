/*
 * Starts the program in a child process with its output redirected to files, then polls for its
 * end and collects what it wrote. Start builds the argument and environment arrays before the
 * fork, so the child allocates nothing on its way to the exec. The Started it returns goes to
 * Finish once, while the scratch directory still exists, because Finish reaps the child and
 * removes both files.
 */
#include "support/spawn.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace harness {

Started Start(const RunPlan& plan, const std::string& scratch, const std::string& input) {
  // Numbers the runs of this process, so that several at once can share a scratch directory.
  static std::atomic<int> serial{0};
  Started s;
  std::string stem = scratch + "/run" + std::to_string(serial++);
  s.out_path = stem + ".out";
  s.err_path = stem + ".err";
  std::string prog = ProgramPath();
  std::vector<std::string> args = plan.args;
  std::vector<char*> argv{prog.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = plan.env;
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const auto& extra : env) {
      // The comparison takes in the '=': an extra "A=1" drops an inherited "A=0" but keeps "AB=0".
      size_t eq = extra.find('=');
      if (std::strncmp(*e, extra.c_str(), eq + 1) == 0) replaced = true;
    }
    if (!replaced) envp.push_back(*e);
  }
  for (auto& extra : env) envp.push_back(extra.data());
  envp.push_back(nullptr);

  s.pid = ::fork();
  if (s.pid < 0) throw std::runtime_error("fork failed");
  if (s.pid == 0) {
    int out = ::open(s.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(s.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    // Status 126 means that the setup failed, 127 that the exec did; Finish passes both on like
    // exit codes of the program.
    if (out < 0 || err < 0 || in < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (plan.user >= 0) {
      const int program = ::open(argv[0], O_PATH | O_CLOEXEC);
      const auto id = static_cast<uid_t>(plan.user);
      // Groups go before the user id, since setuid gives up the privilege that setgroups and
      // setgid need.
      if (program < 0 || ::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) ::_exit(126);
      if (::chdir(plan.cwd.c_str()) != 0) ::_exit(126);
      ::fexecve(program, argv.data(), envp.data());
      ::_exit(127);
    }
    if (::chdir(plan.cwd.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return s;
}

RunResult Finish(const Started& s, double timeout_s) {
  RunResult r;
  int status = 0;
  const long step_ns = 200 * 1000;
  long waited_ns = 0;
  for (;;) {
    pid_t got = ::waitpid(s.pid, &status, WNOHANG);
    if (got == s.pid) {
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (waited_ns > static_cast<long>(timeout_s * 1e9)) {
      ::kill(s.pid, SIGKILL);
      ::waitpid(s.pid, &status, 0);
      // Negative, so it can't be taken for an exit code or for 128 plus a signal number.
      r.status = kHung;
      break;
    }
    timespec ts{0, step_ns};
    ::nanosleep(&ts, nullptr);
    waited_ns += step_ns;
  }
  r.out = ReadFile(s.out_path);
  r.err = ReadFile(s.err_path);
  ::unlink(s.out_path.c_str());
  ::unlink(s.err_path.c_str());
  return r;
}

RunResult RunWithin(const RunPlan& plan, double timeout_s) {
  ScratchDir scratch;
  return Finish(Start(plan, scratch.path), timeout_s);
}

}  // namespace harness
