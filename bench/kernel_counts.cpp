// A small driver for instruction counts: runs one kernel variant over one
// in-cache input a fixed number of times, so that
//
//   valgrind --tool=callgrind --toggle-collect='*DecodeDataLine*'
//     build-bench/bench/kernel_counts dataline avx2 random 20
//
// (one command line) counts the instructions of the kernel alone; divide by
// the bytes printed. It also prints the best time of one pass over the input
// as GB/s: on a busy machine the best of many short passes says more about
// the kernel than a mean does.
//   kernel_counts crc32 VARIANT SIZE REPS | dataline VARIANT PAYLOAD REPS
//                 | plainreads VARIANT PAYLOAD REPS
// (plainreads: DecodePlainReads over the whole encoded text, line ends
// included in its bytes; toggle-collect='*DecodePlainReads*').
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/payloads.h"
#include "decode/crc32.h"
#include "decode/data_line.h"
#include "decode/plain_reads.h"

namespace {

template <typename Fn>
Fn Find(std::span<const KernelVariant<Fn>> table, const char* name) {
  for (const auto& v : SupportedVariants(table))
    if (std::strcmp(v.name, name) == 0) return v.fn;
  std::fprintf(stderr, "no supported variant %s\n", name);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: kernel_counts crc32 VARIANT SIZE REPS | dataline VARIANT PAYLOAD REPS"
                 " | plainreads VARIANT PAYLOAD REPS\n");
    return 2;
  }
  const int reps = std::atoi(argv[4]);
  unsigned long long bytes = 0, sink = 0;
  double best = 1e30;
  auto timed = [&best](auto&& pass) {
    auto t0 = std::chrono::steady_clock::now();
    pass();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
  };
  if (std::strcmp(argv[1], "crc32") == 0) {
    Crc32UpdateFn fn = Find(Crc32Variants(), argv[2]);
    auto data = benchdata::Random(static_cast<size_t>(std::atol(argv[3])), 2);
    for (int r = 0; r < reps; ++r) timed([&] { sink += fn(0xFFFFFFFFu, data.data(), data.size()); });
    bytes = data.size();
  } else if (std::strcmp(argv[1], "plainreads") == 0) {
    DecodePlainReadsFn fn = Find(DecodePlainReadsVariants(), argv[2]);
    const benchdata::Lines lines = benchdata::Encode(benchdata::Payload(argv[3]));
    const size_t size = lines.text.size();
    std::vector<unsigned char> out(size);
    for (int r = 0; r < reps; ++r) {
      timed([&] {
        size_t decoded;
        sink += fn(lines.text.data(), size, out.data(), size, &decoded) + decoded;
      });
    }
    bytes = size;
  } else {
    DecodeDataLineFn fn = Find(DecodeDataLineVariants(), argv[2]);
    const benchdata::Lines lines = benchdata::Encode(benchdata::Payload(argv[3]));
    std::vector<unsigned char> out(4096);
    for (int r = 0; r < reps; ++r) {
      timed([&] {
        for (auto [offset, len] : lines.spans) {
          bool dangling;
          sink += fn(lines.text.data() + offset, len, out.data(), &dangling);
        }
      });
    }
    bytes = static_cast<unsigned long long>(lines.chars);
  }
  std::printf("%llu bytes a pass, %d passes, best %.2f GB/s (%llu)\n", bytes, reps, static_cast<double>(bytes) / best / 1e9, sink);
  return 0;
}
