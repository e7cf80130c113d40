// The library on 8 threads at once, from the first call of each kernel on:
// CRC-32, encoding (whole buffer and streaming), decoding (jexo_decode) and
// the decoding kernels on their own.
// Every thread must get what one thread alone gets. Built and run under
// ThreadSanitizer too (scripts/test.sh), which reports any data race, such as
// two first calls of a kernel storing its pointer at once.
//
// Links the library alone: no call of a kernel may come before the threads
// start, so this is the binary's only test.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/line_scan.h"
#include "decode/data_line.h"
#include "decode/plain_reads.h"
#include "jexo.h"

namespace {

constexpr int kThreads = 8;

struct Work {
  std::string data;
  uint32_t crc = 0;
  std::string encoded, streamed, decoded;
  int decode_result = 0;
  std::string from_library;  // jexo_decode's bytes
  uint32_t library_crc = 0;
  int crc_check = 0;
};

std::string Random(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

std::string Encode(const std::string& data) {
  jexo_encode_options o{};
  o.name = "t.bin";
  o.name_len = 5;
  std::string out(jexo_encode_bound(&o, data.size()), '\0');
  size_t n = 0;
  if (jexo_encode(data.data(), data.size(), out.data(), out.size(), &o, &n) != JEXO_OK) return "refused";
  out.resize(n);
  return out;
}

std::string EncodeStreamed(const std::string& data) {
  jexo_encode_options o{};
  o.name = "t.bin";
  o.name_len = 5;
  o.size = static_cast<int64_t>(data.size());
  jexo_encoder* e = jexo_encoder_new();
  if (!e || jexo_encoder_reset(e, &o) != JEXO_OK) return "refused";
  std::string text;
  char out[1000];
  for (size_t at = 0;;) {
    const size_t n = std::min<size_t>(777, data.size() - at);
    const unsigned flags = at + n == data.size() ? JEXO_FINISH : 0;
    size_t used, written;
    const jexo_result r = jexo_encode_stream(e, data.data() + at, n, &used, out, sizeof out, &written, flags);
    text.append(out, written);
    at += used;
    if (r == JEXO_FINISHED || r < 0) break;
  }
  jexo_encoder_free(e);
  return text;
}

// The data lines of an encoded file (between its trigger and end lines)
// decoded as the decoder takes them: runs of plain reads, and any other read
// scanned and decoded on its own.
std::string DecodeDataLines(const std::string& encoded) {
  const size_t from = encoded.find('\n') + 1, to = encoded.rfind("=jend ");
  const auto* text = reinterpret_cast<const unsigned char*>(encoded.data());
  std::string out(to - from, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  size_t n = 0;
  for (size_t at = from; at < to;) {
    size_t decoded;
    const size_t used = DecodePlainReads(text + at, to - at, o + n, out.size() - n, &decoded);
    n += decoded;
    at += used;
    if (used != 0 || at == to) continue;
    bool plain, dangling;
    const size_t lf = ScanLine(encoded.data() + at, std::min<size_t>(to - at, 4096), &plain);
    n += DecodeDataLine(text + at, lf > 0 && text[at + lf - 1] == '\r' ? lf - 1 : lf, o + n, &dangling);
    at += lf + 1;
  }
  out.resize(n);
  return out;
}

void DoWork(Work* w) {
  w->crc = jexo_crc32(0, w->data.data(), w->data.size());
  w->encoded = Encode(w->data);
  w->streamed = EncodeStreamed(w->data);
  w->decoded = DecodeDataLines(w->encoded);
  jexo_header h;
  size_t used = 0, n = 0;
  w->from_library.assign(w->encoded.size(), '\0');
  w->decode_result = jexo_decode(w->encoded.data(), w->encoded.size(), w->from_library.data(),
                                 w->from_library.size(), 0, &h, &used, &n);
  w->from_library.resize(n);
  w->library_crc = h.crc;
  w->crc_check = h.crc_check;
}

TEST(LibraryThreads, EightThreadsAtOnceGetWhatOneThreadGets) {
  std::vector<Work> work(kThreads);
  for (int t = 0; t < kThreads; ++t) work[t].data = Random(200000 + 1000 * t, static_cast<uint32_t>(t + 1));
  // The threads wait for each other, so that their first calls meet.
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      for (int round = 0; round < 3; ++round) DoWork(&work[t]);
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    Work alone;
    alone.data = work[t].data;
    DoWork(&alone);
    EXPECT_EQ(work[t].crc, alone.crc);
    EXPECT_EQ(work[t].encoded, alone.encoded);
    EXPECT_EQ(work[t].streamed, alone.encoded);
    EXPECT_EQ(work[t].decoded, work[t].data);
    EXPECT_EQ(work[t].decode_result, JEXO_OK);
    EXPECT_EQ(work[t].from_library, work[t].data);
    EXPECT_EQ(work[t].library_crc, alone.crc);
    EXPECT_EQ(work[t].crc_check, JEXO_CHECK_PASS);
  }
}

}  // namespace
