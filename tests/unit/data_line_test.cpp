#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/data_line.h"
#include "support/jexo_encoder.h"

namespace {

using Decoder = size_t (*)(const unsigned char*, size_t, unsigned char*, bool*);

struct Decoded {
  std::string bytes;
  bool dangling;
};

Decoded DecodeWith(Decoder d, const std::string& text) {
  std::vector<unsigned char> out(text.size() + 1);
  bool dangling = true;
  size_t n = d(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data(), &dangling);
  return {std::string(reinterpret_cast<char*>(out.data()), n), dangling};
}

class DataLine : public testing::TestWithParam<Decoder> {};

TEST_P(DataLine, DecodesTheDescribedExamples) {
  struct Case {
    std::string text;
    std::string bytes;
    bool dangling;
  } cases[] = {
      {"\x2A\x3D\x40", std::string("\x00\xD6", 2), false},      // plain 00, escaped D6
      {"..\x2A", std::string("\x04\x00", 2), false},            // the second leading dot is dropped
      {".\x2A", std::string("\x04\x00", 2), false},             // a single dot is data
      {"a..", std::string("\x37\x04\x04", 3), false},           // dots elsewhere are data
      {"=n.", std::string("\x04\x04", 2), false},               // a dot from an escape is data
      {"==", std::string("\xD3", 1), false},                    // two equals signs: D3
      {"", "", false},
      {"=", "", true},                                          // escape with nothing behind it
      {"ab=", "\x37\x38", true},
      {"=jend", std::string("\x00\x3B\x44\x3A", 4), false},     // not an end line: four bytes
      {" \t", std::string("\xF6\xDF", 2), false},               // blanks and tabs are data
      {"\r", "\xE3", false},                                    // a CR kept in the text decodes to E3
      {std::string("\x29", 1), "\xFF", false},                  // wraps modulo 256
  };
  for (const auto& c : cases) {
    Decoded d = DecodeWith(GetParam(), c.text);
    EXPECT_EQ(d.bytes, c.bytes) << '"' << c.text << '"';
    EXPECT_EQ(d.dangling, c.dangling) << '"' << c.text << '"';
  }
}

TEST_P(DataLine, AgreesWithTheReferenceOnRandomReads) {
  // Reads rich in escapes and dots, of every length up to a full read.
  std::string noise = testenc::RandomBytes(200000, 11);
  const std::string alphabet = "==..\x2A\x40\x29\xFFz\x01";
  size_t at = 0;
  for (size_t len = 0; len < 600; ++len) {
    std::string text;
    for (size_t i = 0; i < len; ++i) {
      unsigned char r = static_cast<unsigned char>(noise[at++ % noise.size()]);
      text += (r & 1) ? alphabet[r % alphabet.size()] : static_cast<char>(r);
    }
    Decoded want = DecodeWith(DecodeDataLineScalar, text);
    Decoded got = DecodeWith(GetParam(), text);
    ASSERT_EQ(got.bytes, want.bytes) << len;
    ASSERT_EQ(got.dangling, want.dangling) << len;
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, DataLine, testing::Values(DecodeDataLineScalar, DecodeDataLine),
                         [](const testing::TestParamInfo<Decoder>& i) {
                           return i.param == DecodeDataLineScalar ? std::string("Scalar") : std::string("Fast");
                         });

}  // namespace
