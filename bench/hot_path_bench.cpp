// The hot path without file I/O: CRC-32 variants, the data-line decoder
// variants, and ReadLine over a file in the page cache.
//
//   cmake -S . -B build-bench -DJEXODEC_BENCH=ON -DJEXODEC_TESTS=OFF
//   cmake --build build-bench && build-bench/bench/hot_path_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/read_line.h"
#include "decode/crc32.h"
#include "decode/data_line.h"
#include "platform/file.h"

#ifdef JEXODEC_BENCH_ZLIB
#include <zlib.h>
#endif

namespace {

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

template <uint32_t (*Update)(uint32_t, const unsigned char*, size_t)>
void BM_Crc32(benchmark::State& state) {
  auto data = Random(static_cast<size_t>(state.range(0)), 2);
  for (auto _ : state) benchmark::DoNotOptimize(Update(0xFFFFFFFFu, data.data(), data.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32<Crc32UpdateBytewise>)->Name("Crc32/bytewise")->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Crc32<Crc32UpdateSlice8>)->Name("Crc32/slice8")->Arg(4096)->Arg(1 << 20);

#ifdef JEXODEC_BENCH_ZLIB
void BM_Crc32Zlib(benchmark::State& state) {
  auto data = Random(static_cast<size_t>(state.range(0)), 2);
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32Zlib)->Name("Crc32/zlib")->Arg(4096)->Arg(1 << 20);
#endif

template <size_t (*Decode)(const unsigned char*, size_t, unsigned char*, bool*)>
void BM_DataLines(benchmark::State& state) {
  auto lines = EncodedLines(8192);
  std::vector<unsigned char> out(4096);
  int64_t chars = 0;
  for (const auto& l : lines) chars += static_cast<int64_t>(l.size());
  for (auto _ : state) {
    for (const auto& l : lines) {
      bool dangling;
      benchmark::DoNotOptimize(
          Decode(reinterpret_cast<const unsigned char*>(l.data()), l.size(), out.data(), &dangling));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * chars);
}
BENCHMARK(BM_DataLines<DecodeDataLineScalar>)->Name("DataLines/scalar");
BENCHMARK(BM_DataLines<DecodeDataLine>)->Name("DataLines/fast");

void BM_ReadLine(benchmark::State& state) {
  std::string path = "/tmp/jexodec-bench-readline.txt";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    for (const auto& l : EncodedLines(65536)) std::fprintf(f, "%s\r\n", l.c_str());
    std::fclose(f);
  }
  int64_t bytes = FileSizeOf(path.c_str());
  char line[4097];
  for (auto _ : state) {
    File* f = FileOpen(path.c_str(), "rb");
    LineReader r;
    LineReaderInit(&r, f);
    while (ReadLine(&r, line, sizeof line) >= 0) benchmark::ClobberMemory();
    FileClose(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  std::remove(path.c_str());
}
BENCHMARK(BM_ReadLine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
