// Seeded inputs of the kernel benchmarks: random bytes, and payloads encoded
// into data lines as the project's encoder writes them.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/jexo_encoder.h"

namespace benchdata {

inline std::vector<unsigned char> Random(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<unsigned char> v(n);
  for (auto& b : v) b = static_cast<unsigned char>(gen());
  return v;
}

// Encoded text of a payload, written by the test encoder in lines of 128
// characters (129 when an escape ends one); each line is handed to the
// kernel without its line end.
struct Lines {
  std::vector<unsigned char> text;  // the lines one after another, with their line ends
  std::vector<std::pair<size_t, size_t>> spans;  // offset, length
  int64_t chars = 0;
};

inline Lines Encode(const std::vector<unsigned char>& bytes) {
  const std::string encoded =
      testenc::EncodeDataLines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 128, "\r\n");
  Lines l;
  l.text.assign(encoded.begin(), encoded.end());
  for (size_t at = 0; at < encoded.size();) {
    size_t end = encoded.find("\r\n", at);
    l.spans.emplace_back(at, end - at);
    l.chars += static_cast<int64_t>(end - at);
    at = end + 2;
  }
  return l;
}

// 256 KiB of payload: the encoded text stays in L2.
inline std::vector<unsigned char> Payload(const std::string& kind) {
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

}  // namespace benchdata
