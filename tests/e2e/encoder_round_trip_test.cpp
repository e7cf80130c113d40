// Files encoded by the library (jexo_encode) and decoded by the program,
// whole and in parts, compared byte for byte, at line lengths from 1 to 8190.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "jexo.h"
#include "support/harness.h"
#include "support/jexo_encoder.h"

namespace {

// The options point into `name` rather than copying it, so the string must outlive their use. A
// temporary made in the call to Encode is enough: it lives until that full expression ends.
jexo_encode_options Options(const std::string& name, int line) {
  jexo_encode_options o{};
  o.name = name.data();
  o.name_len = name.size();
  o.line = line;
  return o;
}

// The data in three parts of one message, the middle one last.
std::string InParts(const std::string& name, const std::string& data, int line) {
  const int64_t size = static_cast<int64_t>(data.size());
  // Each cut ends one part and starts the next, so rounding loses no byte. For 30000 bytes the
  // cuts are 0, 10000, 20000 and 30000, and part 2 runs from 10001 to 20000, 1-based and
  // inclusive.
  const int64_t cuts[] = {0, size / 3, size * 2 / 3, size};
  std::string text[3];
  for (int k = 0; k < 3; ++k) {
    jexo_encode_options o = Options(name, line);
    o.part = k + 1;
    o.total = 3;
    o.begin = cuts[k] + 1;
    o.end = cuts[k + 1];
    o.size = size;
    o.has_crc32 = 1;
    // The CRC is that of the whole data, the same in each part, not of the slice encoded here.
    o.crc32 = jexo_crc32(0, data.data(), data.size());
    text[k] = testenc::Encode(std::string_view(data).substr(cuts[k], cuts[k + 1] - cuts[k]), o);
  }
  // With part 2 last, the decoder must leave a gap and fill it later. Part 2 completes the file,
  // so the test expects "Complete multipart" where a "Part#  2" line would stand.
  return text[0] + "between\r\n" + text[2] + text[1];
}

struct Input {
  const char* what;
  std::string data;
};

TEST(EncoderRoundTrip, EveryLineLengthWholeAndInParts) {
  std::vector<int> lines = {1, 2, 127, 128, 4094, 4095, 4096, 4097, 4098, 8190};
  std::mt19937 gen(11);
  // The remainder is 0 to 8189, so adding 1 gives lengths from 1 to 8190. The fixed seed repeats
  // the same four in every run.
  for (int k = 0; k < 4; ++k) lines.push_back(1 + static_cast<int>(gen() % 8190));
  const Input inputs[] = {{"random", testenc::RandomBytes(30000, 12)},
                          {"every byte value", testenc::EveryByteValue(60)},
                          {"hostile", testenc::HostileBytes(30000, 13)}};
  for (int line : lines) {
    for (const Input& in : inputs) {
      SCOPED_TRACE(std::string(in.what) + ", line " + std::to_string(line));
      harness::ScratchDir dir;
      const std::string whole = "text\r\n" + testenc::Encode(in.data, Options("one.bin", line)) + "more\r\n";
      const std::string parts = InParts("three.bin", in.data, line);
      harness::Populate(dir.path, {{"a.txt", whole}, {"b.txt", parts}});
      const harness::RunResult r = harness::Run(dir.path, {"*.txt"});
      EXPECT_EQ(r.out, harness::Banner() + harness::Lines({"Decoded:  a.txt --> ONE.BIN", "Part#  1: b.txt --> THREE.TMP",
                                                        "Part#  3: b.txt --> THREE.TMP", "Complete multipart --> THREE.BIN",
                                                        "Decoded multipart --> THREE.BIN"}));
      // The exact set of files also proves that THREE.TMP and its list are gone after assembly.
      EXPECT_EQ(harness::Snapshot(dir.path),
                (harness::Files{{"a.txt", whole}, {"b.txt", parts}, {"ONE.BIN", in.data}, {"THREE.BIN", in.data}}));
    }
  }
}

}  // namespace
