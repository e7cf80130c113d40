#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decode/data_line.h"
#include "support/guarded_buffer.h"
#include "support/kernel_variants.h"
#include "support/jexo_encoder.h"

namespace {

struct Decoded {
  std::string bytes;
  bool dangling;
  bool operator==(const Decoded&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Decoded& d) {
  os << (d.dangling ? "dangling " : "") << d.bytes.size() << " bytes:";
  for (unsigned char b : d.bytes) os << ' ' << std::hex << static_cast<int>(b) << std::dec;
  return os;
}

Decoded DecodeWith(DecodeDataLineFn d, const std::string& text) {
  std::vector<unsigned char> out(text.size() + 1);
  bool dangling = true;
  size_t n = d(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data(), &dangling);
  return {std::string(reinterpret_cast<char*>(out.data()), n), dangling};
}

Decoded Reference(const std::string& text) { return DecodeWith(DecodeDataLineScalar, text); }

TEST(DataLineReference, UndoesTheTestEncoderForEveryByteValue) {
  // The test encoder is written from the format alone; its lines decoded one
  // by one give back the bytes, every byte value in every column included.
  std::string data;
  for (int rep = 0; rep < 130; ++rep)
    for (int b = 0; b < 256; ++b) data += static_cast<char>((b + rep) & 0xFF);
  data += testenc::RandomBytes(20000, 21);
  std::string lines = testenc::EncodeDataLines(data, 128, "\n");
  std::string decoded;
  size_t at = 0;
  while (at < lines.size()) {
    size_t lf = lines.find('\n', at);
    Decoded d = Reference(lines.substr(at, lf - at));
    ASSERT_FALSE(d.dangling);
    decoded += d.bytes;
    at = lf + 1;
  }
  EXPECT_EQ(decoded, data);
}

using Variant = KernelVariant<DecodeDataLineFn>;

class DataLine : public testing::TestWithParam<Variant> {};

TEST_P(DataLine, DecodesTheDescribedExamples) {
  struct Case {
    std::string text;
    std::string bytes;
    bool dangling;
  } cases[] = {
      {"\x2A\x3D\x40", std::string("\x00\xD6", 2), false},      // plain 00, escaped D6
      {"..\x2A", std::string("\x04\x00", 2), false},            // the second leading dot is dropped
      {".\x2A", std::string("\x04\x00", 2), false},             // a single dot is data
      {"..", std::string("\x04", 1), false},
      {"a..", std::string("\x37\x04\x04", 3), false},           // dots elsewhere are data
      {"=n.", std::string("\x04\x04", 2), false},               // a dot from an escape is data
      {"==", std::string("\xD3", 1), false},                    // two equals signs: D3
      {"===", "\xD3", true},                                   // the third one is dangling
      {"====", std::string("\xD3\xD3", 2), false},
      {"", "", false},
      {"=", "", true},                                          // escape with nothing behind it
      {"ab=", "\x37\x38", true},
      {"..=", "\x04", true},
      {"=jend", std::string("\x00\x3B\x44\x3A", 4), false},     // not an end line: four bytes
      {" \t", std::string("\xF6\xDF", 2), false},               // blanks and tabs are data
      {"\r", "\xE3", false},                                    // a CR kept in the text decodes to E3
      {std::string("\x29", 1), "\xFF", false},                  // wraps modulo 256
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeWith(GetParam().fn, c.text), (Decoded{c.bytes, c.dangling})) << '"' << c.text << '"';
  }
  // Every byte value, plain and behind an escape, across vector widths.
  std::string every, escaped, want_every, want_escaped;
  for (int b = 0; b < 256; ++b) {
    if (b != '=') every += static_cast<char>(b), want_every += static_cast<char>((b - 42) & 0xFF);
    escaped += '=', escaped += static_cast<char>(b), want_escaped += static_cast<char>((b - 106) & 0xFF);
  }
  EXPECT_EQ(DecodeWith(GetParam().fn, every), (Decoded{want_every, false}));
  EXPECT_EQ(DecodeWith(GetParam().fn, escaped), (Decoded{want_escaped, false}));
}

// Text rich in escapes, runs of them, and dots.
std::string EscapeRichText(const std::string& noise, size_t* at, size_t len) {
  static const std::string alphabet = "====..\x2A\x40\x29\xFFz\x01";
  std::string text;
  for (size_t i = 0; i < len; ++i) {
    unsigned char r = static_cast<unsigned char>(noise[(*at)++ % noise.size()]);
    text += (r & 1) ? alphabet[r % alphabet.size()] : static_cast<char>(r);
  }
  return text;
}

TEST_P(DataLine, AgreesWithTheReferenceAtEveryLengthAndStart) {
  const DecodeDataLineFn fn = GetParam().fn;
  if (fn == DecodeDataLineScalar) GTEST_SKIP() << "the reference itself";
  std::string noise = testenc::RandomBytes(1 << 20, 11);
  size_t at = 0;
  std::vector<unsigned char> out(700);
  for (size_t len = 0; len <= 600; ++len) {
    // One text per length, decoded from every start offset in its buffer.
    std::string text = EscapeRichText(noise, &at, len + 64);
    for (size_t start = 0; start < 64; ++start) {
      std::string piece = text.substr(start, len);
      Decoded want = Reference(piece);
      bool dangling = !want.dangling;
      size_t n = fn(reinterpret_cast<const unsigned char*>(text.data()) + start, len, out.data(), &dangling);
      ASSERT_EQ((Decoded{std::string(reinterpret_cast<char*>(out.data()), n), dangling}), want)
          << len << "@" << start;
    }
  }
}

TEST_P(DataLine, EscapesAndLineEndsAtEveryPositionAroundVectorWidths) {
  // Runs of one to four escape characters at every position, in texts that
  // end at every length around 16, 32, 64 and 96 characters: an escape split
  // across a vector boundary, and one that is the last character of the read.
  const DecodeDataLineFn fn = GetParam().fn;
  std::string plain = testenc::RandomBytes(200, 17);
  std::replace(plain.begin(), plain.end(), '=', 'x');
  plain[0] = 'a';
  for (size_t len = 0; len <= 100; ++len) {
    for (size_t pos = 0; pos < len; ++pos) {
      for (size_t run = 1; run <= 4 && pos + run <= len; ++run) {
        std::string text = plain.substr(0, len);
        text.replace(pos, run, run, '=');
        ASSERT_EQ(DecodeWith(fn, text), Reference(text)) << len << " " << run << "x= at " << pos;
        // And a second escape further on.
        if (pos + run + 5 < len) {
          text[pos + run + 5] = '=';
          ASSERT_EQ(DecodeWith(fn, text), Reference(text)) << len << " " << run << "x= at " << pos << "+";
        }
      }
    }
  }
}

TEST_P(DataLine, ReadsAndWritesNothingBeyondItsRanges) {
  // The text ends right before a guard page, and so does the output room of
  // exactly `len` bytes: one byte too far faults.
  const DecodeDataLineFn fn = GetParam().fn;
  testenc::GuardedBuffer text_room(4096), out_room(4096);
  std::string noise = testenc::RandomBytes(1 << 16, 19);
  size_t at = 0;
  for (size_t len = 0; len <= 600; ++len) {
    for (int kind = 0; kind < 3; ++kind) {
      // Escape-rich, escape-free (every byte is output), ending in an escape.
      std::string text = kind == 1 ? std::string(len, 'q') : EscapeRichText(noise, &at, len);
      if (kind == 2 && len > 0) text.back() = '=';
      unsigned char* t = text_room.Last(len);
      std::copy(text.begin(), text.end(), t);
      bool dangling;
      size_t n = fn(t, len, out_room.Last(len), &dangling);
      ASSERT_EQ((Decoded{std::string(reinterpret_cast<char*>(out_room.Last(len)), n), dangling}),
                Reference(text))
          << len << " kind " << kind;
    }
  }
}

JEXODEC_INSTANTIATE_VARIANTS(DataLine, DecodeDataLineVariants());

}  // namespace
