// The library's calls against the kernels beneath them, in cache:
//   - jexo_crc32 beside the CRC-32 kernel in use (g_crc32_update), 4 KiB and
//     64 KiB, aligned and not: the call's own cost;
//   - the kernels' dispatch: a read's scan and decode called through the
//     atomic pointer in use, beside the same calls through a plain pointer
//     (as the dispatch was before it was made safe for threads);
//   - jexo_encode (whole buffer), jexo_encode_stream (64 KiB pieces into
//     64 KiB of room) and each data-line variant alone, on 256 KiB of
//     payload; GB/s of encoded text.
//
//   cmake -S . -B build-bench -DJEXODEC_BENCH=ON -DJEXODEC_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target crc_encode_bench && build-bench/bench/crc_encode_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/payloads.h"
#include "common/line_scan.h"
#include "decode/crc32.h"
#include "decode/data_line.h"
#include "encode/data_lines.h"
#include "jexo.h"

namespace {

template <typename Update>
void RegisterCrc(const std::string& name, Update update) {
  auto* b = benchmark::RegisterBenchmark(("Crc32/" + name).c_str(), [update](benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0)), offset = static_cast<size_t>(state.range(1));
    auto data = benchdata::Random(n + 64, 2);
    const unsigned char* p = data.data() + (64 - reinterpret_cast<uintptr_t>(data.data()) % 64) % 64 + offset;
    uint32_t crc = 0;  // each call continues the last, so calls cannot overlap
    for (auto _ : state) {
      crc = update(crc, p, n);
      benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  });
  for (int64_t size : {4096, 65536})
    for (int64_t offset : {0, 1}) b->Args({size, offset});
  b->ArgNames({"bytes", "offset"});
}

jexo_encode_options Options(size_t size) {
  jexo_encode_options o{};
  o.name = "bench.bin";
  o.name_len = 9;
  o.size = static_cast<int64_t>(size);
  return o;
}

constexpr const char* kKinds[] = {"random", "zeros", "text", "escaped"};

void RegisterEncodeWhole() {
  for (const char* kind : kKinds) {
    benchmark::RegisterBenchmark((std::string("Encode/jexo_encode/") + kind).c_str(), [kind](benchmark::State& state) {
      const auto in = benchdata::Payload(kind);
      const jexo_encode_options o = Options(in.size());
      std::vector<unsigned char> out(jexo_encode_bound(&o, in.size()));
      size_t n = 0;
      for (auto _ : state) {
        jexo_encode(in.data(), in.size(), out.data(), out.size(), &o, &n);
        benchmark::ClobberMemory();
      }
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
    });
  }
}

void RegisterEncodeStream() {
  for (const char* kind : kKinds) {
    benchmark::RegisterBenchmark((std::string("Encode/jexo_encode_stream/") + kind).c_str(),
                                 [kind](benchmark::State& state) {
      const auto in = benchdata::Payload(kind);
      const jexo_encode_options o = Options(in.size());
      std::vector<unsigned char> out(64 * 1024);
      jexo_encoder* e = jexo_encoder_new();
      size_t total = 0;
      for (auto _ : state) {
        jexo_encoder_reset(e, &o);
        total = 0;
        for (size_t at = 0;;) {
          const size_t n = std::min<size_t>(64 * 1024, in.size() - at);
          size_t used, written;
          const jexo_result r = jexo_encode_stream(e, in.data() + at, n, &used, out.data(), out.size(), &written,
                                                   at + n == in.size() ? JEXO_FINISH : 0);
          at += used;
          total += written;
          benchmark::ClobberMemory();
          if (r == JEXO_FINISHED || r < 0) break;
        }
      }
      jexo_encoder_free(e);
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
    });
  }
}

void RegisterEncodeData(const KernelVariant<EncodeDataFn>& v) {
  for (const char* kind : kKinds) {
    benchmark::RegisterBenchmark((std::string("EncodeData/") + v.name + "/" + kind).c_str(), [v, kind](benchmark::State& state) {
      const auto in = benchdata::Payload(kind);
      std::vector<unsigned char> out(in.size() * 3);
      size_t written = 0;
      for (auto _ : state) {
        DataLines s{128, 0, in.size()};
        v.fn(&s, in.data(), in.size(), out.data(), out.size(), &written);
        benchmark::ClobberMemory();
      }
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
    });
  }
}

// A plain pointer, as every kernel's was before.
ScanLineFn g_plain_scan_line = nullptr;
DecodeDataLineFn g_plain_decode_data_line = nullptr;

// Reads of 128 characters and their line ends, each scanned and decoded by
// one call of each kernel: the calls per byte of the decoder's read-by-read
// path, where a dispatch's cost would show most.
template <typename Scan, typename Decode>
void RegisterDispatch(const char* how, Scan scan, Decode decode) {
  benchmark::RegisterBenchmark((std::string("Dispatch/") + how + "/ScanLine+DecodeDataLine").c_str(),
                               [scan, decode](benchmark::State& state) {
    g_plain_scan_line = g_scan_line.Get();
    g_plain_decode_data_line = g_decode_data_line.Get();
    const benchdata::Lines lines = benchdata::Encode(benchdata::Payload("random"));
    const char* text = reinterpret_cast<const char*>(lines.text.data());
    std::vector<unsigned char> out(4096);
    for (auto _ : state) {
      for (auto [offset, len] : lines.spans) {
        bool plain, dangling;
        const size_t lf = scan(text + offset, len + 2, &plain);
        benchmark::DoNotOptimize(decode(lines.text.data() + offset, lf - 1, out.data(), &dangling));
      }
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * lines.text.size()));
  });
}

}  // namespace

int main(int argc, char** argv) {
  RegisterCrc("g_crc32_update", [](uint32_t crc, const unsigned char* p, size_t n) { return g_crc32_update(crc, p, n); });
  RegisterCrc("jexo_crc32", [](uint32_t crc, const unsigned char* p, size_t n) { return jexo_crc32(crc, p, n); });
  RegisterDispatch("atomic", [](const char* t, size_t n, bool* p) { return g_scan_line(t, n, p); },
                   [](const unsigned char* t, size_t n, unsigned char* o, bool* d) { return g_decode_data_line(t, n, o, d); });
  RegisterDispatch("plain", [](const char* t, size_t n, bool* p) { return g_plain_scan_line(t, n, p); },
                   [](const unsigned char* t, size_t n, unsigned char* o, bool* d) {
                     return g_plain_decode_data_line(t, n, o, d);
                   });
  RegisterEncodeWhole();
  RegisterEncodeStream();
  for (const auto& v : SupportedVariants(EncodeDataVariants())) RegisterEncodeData(v);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
