// The vector kernels alone, without file I/O: every CRC-32 and data-line
// variant this CPU runs, from the variant tables, at in-cache sizes and at
// aligned and misaligned starts. zlib, ISA-L and libdeflate compute the same
// CRC-32 beside ours where they are installed, as yardsticks only.
//
//   cmake -S . -B build-bench -DJEXODEC_BENCH=ON -DJEXODEC_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench && build-bench/bench/kernels_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decode/crc32.h"
#include "decode/data_line.h"

#ifdef JEXODEC_BENCH_ZLIB
#include <zlib.h>
#endif
#ifdef JEXODEC_BENCH_ISAL
#include <isa-l/crc.h>
#endif
#ifdef JEXODEC_BENCH_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

std::vector<unsigned char> Random(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<unsigned char> v(n);
  for (auto& b : v) b = static_cast<unsigned char>(gen());
  return v;
}

// CRC-32 sizes: the decoder's 4096-byte block and 64 KiB, both in L1/L2.
constexpr int64_t kCrcSizes[] = {4096, 65536};
// Start offsets into a 64-byte aligned buffer.
constexpr int64_t kOffsets[] = {0, 1, 13};

template <typename Update>
void RegisterCrc(const std::string& name, Update update) {
  auto* b = benchmark::RegisterBenchmark(("Crc32/" + name).c_str(), [update](benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0)), offset = static_cast<size_t>(state.range(1));
    auto data = Random(n + 64, 2);
    const unsigned char* p = data.data() + (64 - reinterpret_cast<uintptr_t>(data.data()) % 64) % 64 + offset;
    // Each call continues the last, so calls cannot overlap.
    uint32_t crc = 0;
    for (auto _ : state) {
      crc = update(crc, p, n);
      benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  });
  for (int64_t size : kCrcSizes)
    for (int64_t offset : kOffsets) b->Args({size, offset});
  b->ArgNames({"bytes", "offset"});
}

// Encoded text of one payload kind, as the project's encoder writes it:
// lines of 128 characters (129 when an escape ends one), each ended by CR LF
// in the file and handed to the kernel without it.
struct Lines {
  std::vector<unsigned char> text;  // the lines one after another
  std::vector<std::pair<size_t, size_t>> spans;  // offset, length
  int64_t chars = 0;
};

Lines Encode(const std::vector<unsigned char>& bytes) {
  Lines l;
  size_t start = 0, col = 0;
  for (unsigned char b : bytes) {
    unsigned char c = static_cast<unsigned char>(b + 42);
    if (c == 0 || c == '\n' || c == '\r' || c == '=' || (col == 0 && c == '.')) {
      l.text.push_back('=');
      c = static_cast<unsigned char>(c + 64);
      ++col;
    }
    l.text.push_back(c);
    if (++col >= 128) {
      l.spans.emplace_back(start, col);
      l.chars += static_cast<int64_t>(col);
      l.text.push_back('\r'), l.text.push_back('\n');
      start = l.text.size(), col = 0;
    }
  }
  return l;
}

// 256 KiB of payload: the encoded text stays in L2.
std::vector<unsigned char> Payload(const std::string& kind) {
  const size_t n = 256 * 1024;
  if (kind == "random") return Random(n, 1);
  if (kind == "zeros") return std::vector<unsigned char>(n, 0);
  std::vector<unsigned char> v(n);
  if (kind == "escaped") {
    // Every byte escaped: bytes that encode to NUL, LF, CR and '='.
    const unsigned char critical[] = {214, 224, 227, 19};
    for (size_t i = 0; i < n; ++i) v[i] = critical[i % 4];
    return v;
  }
  const std::string words = "the quick brown fox jumps over the lazy dog, then rests.\n";
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(words[(i * 7 + i / 61) % words.size()]);
  return v;
}

void RegisterDataLines(const std::string& variant, DecodeDataLineFn fn) {
  for (const char* kind : {"random", "zeros", "text", "escaped"}) {
    benchmark::RegisterBenchmark(("DataLines/" + variant + "/" + kind).c_str(), [fn, kind](benchmark::State& state) {
      const Lines lines = Encode(Payload(kind));
      std::vector<unsigned char> out(4096);
      for (auto _ : state) {
        for (auto [offset, len] : lines.spans) {
          bool dangling;
          benchmark::DoNotOptimize(fn(lines.text.data() + offset, len, out.data(), &dangling));
        }
        benchmark::ClobberMemory();
      }
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * lines.chars);
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const auto& v : SupportedVariants(Crc32Variants())) RegisterCrc(v.name, v.fn);
#ifdef JEXODEC_BENCH_ZLIB
  RegisterCrc("zlib", [](uint32_t crc, const unsigned char* p, size_t n) {
    return static_cast<uint32_t>(crc32(crc, p, static_cast<uInt>(n)));
  });
#endif
#ifdef JEXODEC_BENCH_ISAL
  RegisterCrc("isal_crc32_gzip_refl", [](uint32_t crc, const unsigned char* p, size_t n) {
    return crc32_gzip_refl(crc, p, n);
  });
#endif
#ifdef JEXODEC_BENCH_LIBDEFLATE
  RegisterCrc("libdeflate", [](uint32_t crc, const unsigned char* p, size_t n) { return libdeflate_crc32(crc, p, n); });
#endif
  for (const auto& v : SupportedVariants(DecodeDataLineVariants())) RegisterDataLines(v.name, v.fn);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
