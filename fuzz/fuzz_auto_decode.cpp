// Fuzz target: one sourcefile through AutoDecode. The first byte picks the
// debug switch, the rest is the sourcefile. Whatever it holds, the
// sourcefile itself is never changed, and nothing but files lies in the
// directory afterwards. Files are capped at 16 MiB: a larger claimed size
// meets a full disk.
#include <cstdint>
#include <string_view>

#include "common/run_state.h"
#include "fuzz_support.h"
#include "scan/auto_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool limited = (fuzz::LimitFileSize(16 << 20), true);
  (void)limited;
  fuzz::EnterScratchDir();
  std::string_view source;
  if (size > 1) source = std::string_view(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzz::WriteFile("in.txt", source);
  RunState run;
  run.DebugMode = size > 0 && (data[0] & 1);
  run.Sync = false;  // what reaches the disk is the same; the fuzzer needs no syncs
  AutoDecode(run, "in.txt");
  AutoDecodeFinish(run);
  FUZZ_CHECK(fuzz::ReadFile("in.txt") == source);
  for (const auto& e : fuzz::fs::directory_iterator(".")) FUZZ_CHECK(e.is_regular_file());
  fuzz::ClearScratchDir();
  return 0;
}
