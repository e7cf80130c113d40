// The vector kernels alone, without file I/O: every CRC-32, data-line,
// data-lines and line-scan variant this CPU runs, from the variant tables,
// at in-cache sizes and at aligned and misaligned starts. zlib, ISA-L and
// libdeflate compute the same CRC-32 beside ours where they are installed,
// as yardsticks only.
//
//   cmake -S . -B build-bench -DJEXODEC_BENCH=ON -DJEXODEC_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench && build-bench/bench/kernels_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/payloads.h"
#include "common/line_scan.h"
#include "decode/crc32.h"
#include "decode/data_line.h"
#include "decode/plain_reads.h"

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

using benchdata::Random;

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

void RegisterDecodeDataLine(const std::string& variant, DecodeDataLineFn fn) {
  for (const char* kind : {"random", "zeros", "text", "escaped"}) {
    benchmark::RegisterBenchmark(("DecodeDataLine/" + variant + "/" + kind).c_str(), [fn, kind](benchmark::State& state) {
      const benchdata::Lines lines = benchdata::Encode(benchdata::Payload(kind));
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

// Whole encoded messages decoded as runs of plain reads, line ends
// included, from a start at the given offset; MB/s of encoded text.
void RegisterDecodePlainReads(const std::string& variant, DecodePlainReadsFn fn) {
  for (const char* kind : {"random", "zeros", "text", "escaped"}) {
    auto* b = benchmark::RegisterBenchmark(("DecodePlainReads/" + variant + "/" + kind).c_str(), [fn, kind](benchmark::State& state) {
      const benchdata::Lines lines = benchdata::Encode(benchdata::Payload(kind));
      const size_t size = lines.text.size(), offset = static_cast<size_t>(state.range(0));
      std::vector<unsigned char> in(size + 64 + offset), out(size);
      unsigned char* text = in.data() + (64 - reinterpret_cast<uintptr_t>(in.data()) % 64) % 64 + offset;
      std::copy(lines.text.begin(), lines.text.end(), text);
      for (auto _ : state) {
        for (size_t at = 0; at < size;) {
          size_t decoded;
          const size_t used = fn(text + at, size - at, out.data(), out.size(), &decoded);
          benchmark::DoNotOptimize(decoded);
          if (used == 0) {  // a read that the run stops at: a stuffed dot
            at += static_cast<size_t>(std::find(text + at, text + size, '\n') - (text + at)) + 1;
          }
          at += used;
        }
        benchmark::ClobberMemory();
      }
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    });
    b->Arg(0)->Arg(1)->ArgName("offset");
  }
}

// Random data too long for the branch predictor to learn, as a real message
// is: the rows above repeat 256 KiB, whose escapes a predictor partly learns.
// 16 MiB of payload, its text handed over 128 KiB at a time from a block it
// is first copied into (as the line reader's block is filled), the copy not
// timed; MB/s of encoded text.
void RegisterDecodePlainReadsLong(const std::string& variant, DecodePlainReadsFn fn) {
  benchmark::RegisterBenchmark(("DecodePlainReads/" + variant + "/random-16MiB").c_str(), [fn](benchmark::State& state) {
    static const benchdata::Lines lines = benchdata::Encode(benchdata::Random(16 << 20, 3));
    const size_t size = lines.text.size(), block_size = 128 * 1024;
    std::vector<unsigned char> block(block_size), out(1 << 20);
    for (auto _ : state) {
      for (size_t at = 0; at < size;) {
        state.PauseTiming();
        const size_t len = std::min(block_size, size - at);
        std::copy(lines.text.begin() + static_cast<long>(at), lines.text.begin() + static_cast<long>(at + len),
                  block.begin());
        state.ResumeTiming();
        size_t decoded;
        const size_t used = fn(block.data(), len, out.data(), out.size(), &decoded);
        benchmark::DoNotOptimize(decoded);
        if (used == 0) {  // a read that the run stops at: a stuffed dot, or the last line
          at += static_cast<size_t>(std::find(block.data(), block.data() + len, '\n') - block.data()) + 1;
        }
        at += used;
      }
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  });
}

// The same messages the way the decoder took them read by read before
// DecodePlainReads: the line reader's scan, then the data-line decoder on the
// read without its line end; beside the rows above for comparison.
void RegisterScanAndDecode() {
  for (const char* kind : {"random", "zeros", "text", "escaped"}) {
    auto* b = benchmark::RegisterBenchmark((std::string("DecodePlainReads/ScanLine+DecodeDataLine/") + kind).c_str(),
                                           [kind](benchmark::State& state) {
      const benchdata::Lines lines = benchdata::Encode(benchdata::Payload(kind));
      const size_t size = lines.text.size(), offset = static_cast<size_t>(state.range(0));
      std::vector<unsigned char> in(size + 64 + offset), out(size);
      unsigned char* text = in.data() + (64 - reinterpret_cast<uintptr_t>(in.data()) % 64) % 64 + offset;
      std::copy(lines.text.begin(), lines.text.end(), text);
      const char* chars = reinterpret_cast<const char*>(text);
      for (auto _ : state) {
        size_t o = 0;
        for (size_t at = 0; at < size;) {
          bool plain, dangling;
          const size_t lf = ScanLine(chars + at, size - at < 4096 ? size - at : 4096, &plain);
          const size_t cut = lf > 0 && chars[at + lf - 1] == '\r' ? lf - 1 : lf;
          o += DecodeDataLine(text + at, cut, out.data() + o, &dangling);
          at += lf + 1;
        }
        benchmark::DoNotOptimize(o);
        benchmark::ClobberMemory();
      }
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    });
    b->Arg(0)->Arg(1)->ArgName("offset");
  }
}

// The line reader's scan over whole encoded messages: each read of at most
// 4096 characters from the last line end on, as the decoder reads.
void RegisterLineScan(const std::string& variant, ScanLineFn fn) {
  for (const char* kind : {"random", "text"}) {
    benchmark::RegisterBenchmark(("LineScan/" + variant + "/" + kind).c_str(), [fn, kind](benchmark::State& state) {
      const benchdata::Lines lines = benchdata::Encode(benchdata::Payload(kind));
      const char* text = reinterpret_cast<const char*>(lines.text.data());
      const size_t size = lines.text.size();
      for (auto _ : state) {
        for (size_t at = 0; at < size;) {
          bool plain;
          const size_t len = size - at < 4096 ? size - at : 4096;
          at += fn(text + at, len, &plain) + 1;
          benchmark::DoNotOptimize(plain);
        }
        benchmark::ClobberMemory();
      }
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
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
  for (const auto& v : SupportedVariants(DecodeDataLineVariants())) RegisterDecodeDataLine(v.name, v.fn);
  for (const auto& v : SupportedVariants(DecodePlainReadsVariants())) RegisterDecodePlainReads(v.name, v.fn);
  for (const auto& v : SupportedVariants(DecodePlainReadsVariants())) RegisterDecodePlainReadsLong(v.name, v.fn);
  RegisterScanAndDecode();
  for (const auto& v : SupportedVariants(ScanLineVariants())) RegisterLineScan(v.name, v.fn);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
