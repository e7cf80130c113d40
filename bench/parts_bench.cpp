// AddPart over a file of N one-byte parts, received in order and with the
// even-numbered parts first, as a run takes them: the held list written when
// it is due, before the final move and at the end.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DJEXODEC_BENCH=ON -DJEXODEC_TESTS=OFF
//   cmake --build build-bench --target parts_bench && build-bench/bench/parts_bench
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/run_state.h"
#include "parts/add_part.h"
#include "parts/part_info.h"

namespace {

// The parts 1..n, in order or the even-numbered first.
std::vector<int64_t> Order(int64_t n, bool even_first) {
  std::vector<int64_t> order;
  for (int pass = even_first ? 0 : 1; pass < 2; ++pass) {
    for (int64_t k = 1; k <= n; ++k) {
      if (!even_first || (k % 2 == 0) == (pass == 0)) order.push_back(k);
    }
  }
  return order;
}

void Feed(benchmark::State& state, bool even_first) {
  const int64_t n = state.range(0);
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/jexodec-bench-parts.XXXXXX";
  if (!mkdtemp(dir.data())) {
    state.SkipWithError("cannot create the scratch directory");
    return;
  }
  const std::string info = dir + "/F.DEC", temp = dir + "/F.DES";
  const std::string whole = "1," + std::to_string(n) + "\r\n";
  const std::vector<int64_t> order = Order(n, even_first);
  for (auto _ : state) {
    std::FILE* f = std::fopen(info.c_str(), "wb");
    std::fwrite(whole.data(), 1, whole.size(), f);
    std::fclose(f);
    RunState run;
    run.Sync = false;
    for (int64_t k : order) {
      const int left = AddPart(run, info.c_str(), k, k);
      if (left == 0 || (left > 0 && PartListsDue(run))) WritePartLists(run);
    }
    WritePartLists(run);
    RemoveSparePartFiles(run);
    if (run.ErrorCount != 0) state.SkipWithError("AddPart failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
  std::remove(info.c_str());
  std::remove(temp.c_str());
  rmdir(dir.c_str());
}

void BM_PartsInOrder(benchmark::State& state) { Feed(state, false); }
void BM_PartsEvenFirst(benchmark::State& state) { Feed(state, true); }
BENCHMARK(BM_PartsInOrder)->Arg(10000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PartsEvenFirst)->Arg(10000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
