// The library's decoder on article bodies held in memory, against the run
// decoder kernel on the same text: the whole body in one call, and fed in
// chunks of 16 KiB and of one network packet. GB/s of encoded text. Beside
// them, what a packet-sized call costs apart: the kernel alone in windows of
// a packet, the CRC-32 in pieces of a packet's bytes, and chunks that end at
// line ends, which leave the decoder no unfinished read to hold.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/payloads.h"
#include "decode/crc32.h"
#include "decode/plain_reads.h"
#include "jexo.h"

namespace {

// A body of about 1 MiB of encoded text: a random payload as one file.
const std::string& Body() {
  static const std::string body = [] {
    const auto bytes = benchdata::Random(1000 * 1000, 7);
    return testenc::EncodeFile("bench.bin", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }();
  return body;
}

void SetRate(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// The data lines alone through the kernel that the decoder calls on them.
void BM_RunKernel(benchmark::State& state) {
  const std::string& body = Body();
  const size_t first = body.find('\n') + 1;
  const size_t last = body.rfind("=jend ");
  std::vector<unsigned char> out(body.size());
  for (auto _ : state) {
    size_t n;
    const size_t used = DecodePlainReads(reinterpret_cast<const unsigned char*>(body.data()) + first, last - first,
                                         out.data(), out.size(), &n);
    benchmark::DoNotOptimize(used);
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state, body.size());
}
BENCHMARK(BM_RunKernel);

// The same kernel handed the data lines state.range(0) characters at a
// time, each call starting at the read where the one before stopped (the
// read that the window cut): what the kernel's start and end cost a call,
// without the decoder around it.
void BM_RunKernelWindows(benchmark::State& state) {
  const std::string& body = Body();
  const size_t first = body.find('\n') + 1;
  const size_t last = body.rfind("=jend ");
  const size_t window = static_cast<size_t>(state.range(0));
  const auto* text = reinterpret_cast<const unsigned char*>(body.data());
  std::vector<unsigned char> out(body.size());
  for (auto _ : state) {
    size_t pos = first, o = 0;
    while (pos < last) {
      const size_t len = last - pos < window ? last - pos : window;
      size_t n;
      const size_t used = DecodePlainReads(text + pos, len, out.data() + o, out.size() - o, &n);
      if (used == 0) {
        state.SkipWithError("a read longer than the window");
        return;
      }
      pos += used;
      o += n;
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state, body.size());
}
BENCHMARK(BM_RunKernelWindows)->Arg(1500);

// The CRC-32 of the decoded bytes as the decoder takes it in 1,500-byte
// chunks: a piece of about 1,450 bytes a call, the register carried on;
// against one call over all of them. GB/s of encoded text, as above.
void CrcPieces(benchmark::State& state, size_t piece) {
  const std::string& body = Body();
  std::vector<unsigned char> out(body.size());
  jexo_header h;
  size_t in_used, out_used;
  if (jexo_decode(body.data(), body.size(), out.data(), out.size(), 0, &h, &in_used, &out_used) != JEXO_OK) {
    state.SkipWithError("the decode failed");
    return;
  }
  for (auto _ : state) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t at = 0; at < out_used; at += piece)
      crc = g_crc32_update(crc, out.data() + at, out_used - at < piece ? out_used - at : piece);
    benchmark::DoNotOptimize(crc);
  }
  SetRate(state, body.size());
}
void BM_CrcWhole(benchmark::State& state) { CrcPieces(state, SIZE_MAX); }
BENCHMARK(BM_CrcWhole);
void BM_CrcPieces(benchmark::State& state) { CrcPieces(state, static_cast<size_t>(state.range(0))); }
BENCHMARK(BM_CrcPieces)->Arg(1450);

void BM_JexoDecodeWhole(benchmark::State& state) {
  const std::string& body = Body();
  std::vector<unsigned char> out(body.size());
  for (auto _ : state) {
    jexo_header h;
    size_t in_used, out_used;
    if (jexo_decode(body.data(), body.size(), out.data(), out.size(), 0, &h, &in_used, &out_used) != JEXO_OK ||
        h.crc_check != JEXO_CHECK_PASS) {
      state.SkipWithError("the decode failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state, body.size());
}
BENCHMARK(BM_JexoDecodeWhole);

// The same body as an article from a news server, ended by the line ".".
void BM_JexoDecodeArticle(benchmark::State& state) {
  const std::string article = Body() + ".\r\n";
  std::vector<unsigned char> out(article.size());
  for (auto _ : state) {
    jexo_header h;
    size_t in_used, out_used;
    if (jexo_decode(article.data(), article.size(), out.data(), out.size(), JEXO_ARTICLE, &h, &in_used, &out_used) !=
            JEXO_OK ||
        h.crc_check != JEXO_CHECK_PASS) {
      state.SkipWithError("the decode failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state, article.size());
}
BENCHMARK(BM_JexoDecodeArticle);

// The body fed in chunks of state.range(0) bytes, the output in one buffer;
// with at_lines, each chunk ends after its last line feed instead, so that no
// read is left unfinished by a chunk.
void DecodeChunks(benchmark::State& state, bool at_lines) {
  const std::string& body = Body();
  const size_t chunk = static_cast<size_t>(state.range(0));
  // With at_lines, where each chunk ends, found before the clock runs.
  std::vector<size_t> ends;
  for (size_t pos = 0; at_lines && pos < body.size();) {
    size_t n = body.size() - pos < chunk ? body.size() - pos : chunk;
    if (pos + n < body.size()) n = body.rfind('\n', pos + n - 1) + 1 - pos;
    ends.push_back(pos += n);
  }
  std::vector<unsigned char> out(body.size());
  jexo_decoder* d = jexo_decoder_new(0);
  for (auto _ : state) {
    jexo_decoder_reset(d, 0);
    size_t pos = 0, given = 0, next = 0;
    int r;
    do {
      size_t n = body.size() - pos < chunk ? body.size() - pos : chunk;
      if (at_lines) {
        while (ends[next] <= pos && next + 1 < ends.size()) ++next;
        n = ends[next] - pos;
      }
      size_t used, written;
      r = jexo_decode_stream(d, body.data() + pos, n, &used, out.data() + given, out.size() - given, &written,
                             pos + n == body.size() ? JEXO_FINISH : 0);
      pos += used;
      given += written;
    } while (r != JEXO_END && r >= 0 && r != JEXO_FINISHED);
    if (r != JEXO_END) {
      state.SkipWithError("the decode failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  jexo_decoder_free(d);
  SetRate(state, body.size());
}
void BM_JexoDecodeChunks(benchmark::State& state) { DecodeChunks(state, false); }
BENCHMARK(BM_JexoDecodeChunks)->Arg(16 * 1024)->Arg(1500);

void BM_JexoDecodeChunksAtLines(benchmark::State& state) { DecodeChunks(state, true); }
BENCHMARK(BM_JexoDecodeChunksAtLines)->Arg(1500);

}  // namespace

BENCHMARK_MAIN();
