/*
 * Turns a Fault into the environment variables that the preloaded library reads, and runs the
 * program with them; a fault-free counting run gives the call names from which a test can pick the
 * position to hit.
 */
#include "support/fault.h"

#include <cstdlib>
#include <sstream>

namespace harness {

std::vector<std::string> FaultEnv(const Fault& f) {
  std::string asan = "verify_asan_link_order=0";
  // The link-order check would stop an ASan build because another library is preloaded ahead of
  // its runtime; ours goes last so that it overrides an inherited setting.
  if (const char* old = std::getenv("ASAN_OPTIONS")) asan = std::string(old) + ":" + asan;
  std::vector<std::string> env = {std::string("LD_PRELOAD=") + JEXODEC_FAULT_LIB, "ASAN_OPTIONS=" + asan};
  if (f.at > 0) {
    env.push_back("JEXO_FAULT_AT=" + std::to_string(f.at));
    env.push_back("JEXO_FAULT_ERRNO=" + std::to_string(f.err));
    if (f.kill) env.push_back("JEXO_FAULT_KILL=1");
    if (!f.call.empty()) env.push_back("JEXO_FAULT_CALL=" + f.call);
  }
  if (f.delay_us > 0) env.push_back("JEXO_FAULT_DELAY_US=" + std::to_string(f.delay_us));
  if (!f.count_to.empty()) env.push_back("JEXO_FAULT_COUNT=" + f.count_to);
  return env;
}

RunResult RunWithFault(const std::string& cwd, const std::vector<std::string>& args, const Fault& f,
                       double timeout_s) {
  return RunWithin({cwd, args, FaultEnv(f)}, timeout_s);
}

std::vector<std::string> CountCalls(const std::string& cwd, const std::vector<std::string>& args) {
  ScratchDir scratch;
  Fault f;
  // With `at` left at 0 no call fails, and the log stays out of the run's own directory.
  f.count_to = scratch.path + "/calls";
  RunWithFault(cwd, args, f);
  std::istringstream in(ReadFile(f.count_to));
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) names.push_back(line);
  return names;
}

int ErrorsCounted(const std::string& out) {
  size_t at = out.find(" error(s) during decoding.");
  if (at == std::string::npos) return 0;
  // For "x\n12 error(s)..." this finds the newline, and atoi reads 12 and stops at the space.
  size_t start = out.rfind('\n', at);
  return std::atoi(out.c_str() + (start == std::string::npos ? 0 : start + 1));
}

}  // namespace harness
