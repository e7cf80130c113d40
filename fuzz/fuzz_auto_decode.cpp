// Fuzz target: one sourcefile through AutoDecode, in a scratch directory of
// its own. The first byte picks the debug switch; every file the decode
// leaves is removed again, so each input meets an empty directory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/run_state.h"
#include "scan/auto_decode.h"

namespace fs = std::filesystem;

namespace {

std::string g_scratch;

void EnterScratchDir() {
  if (!g_scratch.empty()) return;
  std::string tmpl = (fs::temp_directory_path() / "jexodec-fuzz-XXXXXX").string();
  if (!::mkdtemp(tmpl.data()) || ::chdir(tmpl.c_str()) != 0) std::abort();
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  g_scratch = tmpl;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_scratch, ec);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnterScratchDir();
  {
    std::ofstream in("in.txt", std::ios::binary | std::ios::trunc);
    if (size > 1) in.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  RunState run;
  run.DebugMode = size > 0 && (data[0] & 1);
  AutoDecode(run, "in.txt");
  std::fflush(stdout);
  for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
  return 0;
}
