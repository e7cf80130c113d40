// ReadLine over a file in the page cache. The CRC-32 and data-line kernels
// have their own program, kernels_bench.
//
//   cmake -S . -B build-bench -DJEXODEC_BENCH=ON -DJEXODEC_TESTS=OFF
//   cmake --build build-bench && build-bench/bench/hot_path_bench
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/read_line.h"
#include "platform/file.h"

namespace {

// The size of the file named `path`; -1 when it cannot be read.
int64_t FileSizeOf(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

std::vector<unsigned char> Random(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<unsigned char> v(n);
  for (auto& b : v) b = static_cast<unsigned char>(gen());
  return v;
}

// Encoded data lines of 128 characters, as random bytes give them (about
// 1 in 64 characters escaped).
std::vector<std::string> EncodedLines(size_t count) {
  auto bytes = Random(count * 126, 1);
  std::vector<std::string> lines;
  std::string line;
  for (unsigned char b : bytes) {
    unsigned char c = static_cast<unsigned char>(b + 42);
    if (c == 0 || c == '\n' || c == '\r' || c == '=' || (line.empty() && c == '.')) {
      line += '=';
      c = static_cast<unsigned char>(c + 64);
    }
    line += static_cast<char>(c);
    if (line.size() >= 128) lines.push_back(std::move(line)), line.clear();
  }
  return lines;
}

void BM_ReadLine(benchmark::State& state) {
  // A fresh name of our own in the temporary directory: two runs at once do
  // not meet, and no planted name is followed.
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/jexodec-bench-readline.XXXXXX";
  {
    int fd = mkstemp(path.data());
    std::FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f) {
      state.SkipWithError("cannot create the input file");
      return;
    }
    for (const auto& l : EncodedLines(65536)) std::fprintf(f, "%s\r\n", l.c_str());
    std::fclose(f);
  }
  int64_t bytes = FileSizeOf(path.c_str());
  char line[4097];
  for (auto _ : state) {
    FileHandle f(FileOpen(path.c_str(), "rb"));
    LineReader r;
    LineReaderInit(&r, f.get());
    while (ReadLine(&r, line, sizeof line) >= 0) benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  std::remove(path.c_str());
}
BENCHMARK(BM_ReadLine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
