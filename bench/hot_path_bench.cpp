// ReadLine over a file in the page cache, and Jexodecode over encoded files
// in the page cache, single files and parts. The CRC-32 and data-line
// kernels have their own program, kernels_bench.
//
//   cmake -S . -B build-bench -DJEXODEC_BENCH=ON -DJEXODEC_TESTS=OFF
//   cmake --build build-bench && build-bench/bench/hot_path_bench
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/read_line.h"
#include "common/run_state.h"
#include "decode/crc32.h"
#include "decode/data_line.h"
#include "decode/jexodecode.h"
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

// A fresh name of our own in the temporary directory, created empty: two
// runs at once do not meet, and no planted name is followed. Empty on failure.
std::string TempFile(const char* label) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/jexodec-bench-" + label + ".XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) return std::string();
  ::close(fd);
  return path;
}

bool WriteText(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

void BM_ReadLine(benchmark::State& state) {
  std::string path = TempFile("readline");
  {
    std::string text;
    for (const auto& l : EncodedLines(65536)) text += l + "\r\n";
    if (path.empty() || !WriteText(path, text)) {
      state.SkipWithError("cannot create the input file");
      return;
    }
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

// Jexodecode over 65536 encoded lines of 128 characters (8 MiB decoded), cut
// into files of range(0) lines each, one after the other in one source: as
// single files (range(1) == 0), each behind its trigger line and written one
// after the other to one DesFile, or as the parts of one file in parts
// (range(1) == 1), each written at its place in one assembly file. Every end
// line carries the size and the CRC, so that every check runs.
void BM_Jexodecode(benchmark::State& state) {
  const size_t per_file = static_cast<size_t>(state.range(0));
  const bool parts = state.range(1) != 0;
  const std::vector<std::string> lines = EncodedLines(65536);
  std::string text;
  int64_t total = 0;
  std::vector<int64_t> sizes;  // decoded bytes of each file
  for (size_t first = 0; first < lines.size(); first += per_file) {
    const size_t last = first + per_file < lines.size() ? first + per_file : lines.size();
    std::string body;
    Crc32 crc;
    int64_t size = 0;
    unsigned char out[kDecoderLineBuffer];
    for (size_t i = first; i < last; ++i) {
      bool dangling;
      size_t n = DecodeDataLineScalar(reinterpret_cast<const unsigned char*>(lines[i].data()), lines[i].size(), out,
                                      &dangling);
      Crc32Update(&crc, out, n);
      size += static_cast<int64_t>(n);
      body += lines[i] + "\r\n";
    }
    char head[96], end[96];
    std::snprintf(head, sizeof head, "=jpart begin=%ld end=%ld\r\n", static_cast<long>(total + 1),
                  static_cast<long>(total + size));
    std::snprintf(end, sizeof end, parts ? "=jend size=%ld pcrc32=%08x\r\n" : "=jend size=%ld crc32=%08x\r\n",
                  static_cast<long>(size), Crc32Value(&crc));
    text += (parts ? head : "") + body + end;
    total += size;
    sizes.push_back(size);
  }
  const std::string source_path = TempFile("decode-source");
  const std::string des_path = TempFile("decode-des");
  if (source_path.empty() || des_path.empty() || !WriteText(source_path, text)) {
    state.SkipWithError("cannot create the files");
    return;
  }
  // One run for all iterations, as one run of the program decodes many files.
  // The DesFile keeps its length from one iteration to the next, so that the
  // writes overwrite pages the system holds already instead of timing their
  // allocation.
  RunState run;
  for (auto _ : state) {
    FileHandle src(FileOpen(source_path.c_str(), "rb"));
    FileHandle des(FileOpen(des_path.c_str(), "r+b"));
    LineReader reader;
    LineReaderInit(&reader, src.get());
    for (size_t i = 0; i < sizes.size(); ++i) {
      const int32_t part_number = parts ? static_cast<int32_t>(i + 1) : 0;
      DecodeResult result;
      if (Jexodecode(run, des.get(), &reader, 128, parts ? total : sizes[i], part_number, &result) != 0 ||
          run.ErrorCount != 0) {
        state.SkipWithError("the decode failed");
        break;
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * total);
  std::remove(source_path.c_str());
  std::remove(des_path.c_str());
}
BENCHMARK(BM_Jexodecode)
    ->ArgNames({"lines", "parts"})
    ->Args({65536, 0})
    ->Args({65536, 1})
    ->Args({3000, 0})
    ->Args({3000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
