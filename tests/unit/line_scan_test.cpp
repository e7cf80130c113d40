#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/line_scan.h"
#include "common/read_line.h"
#include "support/guarded_buffer.h"
#include "support/jexo_encoder.h"
#include "support/kernel_variants.h"

namespace {

struct Scan {
  size_t lf;
  bool plain;
  bool operator==(const Scan&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Scan& s) {
  return os << "lf " << s.lf << (s.plain ? " plain" : " unusual");
}

Scan ScanWith(ScanLineFn fn, const char* text, size_t len) {
  bool plain = false;
  size_t lf = fn(text, len, &plain);
  return {lf, plain};
}

Scan Reference(const std::string& text) { return ScanWith(ScanLineScalar, text.data(), text.size()); }

// Text of mostly plain characters with line feeds, NULs and carriage returns
// sprinkled in; `rare` of 256 characters is one of them.
std::string SprinkledText(const std::string& noise, size_t* at, size_t len, unsigned rare) {
  static const char kSpecial[] = {'\n', '\0', '\r', '\r'};
  std::string text;
  for (size_t i = 0; i < len; ++i) {
    unsigned char r = static_cast<unsigned char>(noise[(*at)++ % noise.size()]);
    unsigned char s = static_cast<unsigned char>(noise[(*at)++ % noise.size()]);
    char c = static_cast<char>(r);
    if (c == '\n' || c == '\0' || c == '\r') c = 'x';
    text += s < rare ? kSpecial[r & 3] : c;
  }
  return text;
}

TEST(LineScanReference, PlainMeansTheCutsTakeOnlyTheLineEnd) {
  // Checked against the cuts themselves: where the reference calls a read
  // plain, the text after the cuts is all of it but the line end.
  std::string noise = testenc::RandomBytes(1 << 18, 5);
  size_t at = 0;
  int plain_reads = 0, unusual_reads = 0;
  for (size_t len = 0; len <= 300; ++len) {
    for (unsigned rare : {4u, 24u, 96u}) {
      std::string text = SprinkledText(noise, &at, len, rare);
      const Scan s = Reference(text);
      ASSERT_EQ(s.lf, std::min(text.find('\n'), len)) << len;
      const std::string read = text.substr(0, s.lf < len ? s.lf + 1 : len);
      const size_t cut = CutLength(read.data(), read.size());
      const size_t crlf = s.lf > 0 && text[s.lf - 1] == '\r' ? 1 : 0;
      if (s.plain) {
        ++plain_reads;
        ASSERT_EQ(cut, s.lf - crlf) << len;
      } else {
        ++unusual_reads;
        ASSERT_TRUE(read.find('\0') != std::string::npos || read.find('\r') < s.lf - crlf) << len;
      }
    }
  }
  EXPECT_GT(plain_reads, 100);
  EXPECT_GT(unusual_reads, 100);
}

using Variant = KernelVariant<ScanLineFn>;

class LineScan : public testing::TestWithParam<Variant> {};

TEST_P(LineScan, AgreesWithTheReferenceAtEveryLengthAndStart) {
  const ScanLineFn fn = GetParam().fn;
  if (fn == ScanLineScalar) GTEST_SKIP() << "the reference itself";
  std::string noise = testenc::RandomBytes(1 << 20, 7);
  size_t at = 0;
  for (size_t len = 0; len <= 600; ++len) {
    for (unsigned rare : {0u, 1u, 8u}) {
      std::string text = SprinkledText(noise, &at, len + 64, rare);
      for (size_t start = 0; start < 64; ++start) {
        ASSERT_EQ(ScanWith(fn, text.data() + start, len), Reference(text.substr(start, len)))
            << len << "@" << start << " rare " << rare;
      }
    }
  }
}

TEST_P(LineScan, LineFeedsNulsAndCarriageReturnsAtEveryPositionAroundVectorWidths) {
  // Two of them at every pair of positions in texts of every length up to
  // 100: a carriage return right before the line feed across a block
  // boundary, one in the last place of the text, a NUL behind the line feed.
  const ScanLineFn fn = GetParam().fn;
  std::string plain = testenc::RandomBytes(100, 9);
  for (char& c : plain)
    if (c == '\n' || c == '\0' || c == '\r') c = 'y';
  const char kSpecial[] = {'\n', '\0', '\r'};
  for (size_t len = 0; len <= 100; ++len) {
    for (size_t p1 = 0; p1 < len; ++p1) {
      for (char c1 : kSpecial) {
        std::string text = plain.substr(0, len);
        text[p1] = c1;
        ASSERT_EQ(ScanWith(fn, text.data(), len), Reference(text)) << len << ": " << int(c1) << "@" << p1;
        for (size_t p2 = p1 + 1; p2 < len; ++p2) {
          for (char c2 : kSpecial) {
            text[p2] = c2;
            ASSERT_EQ(ScanWith(fn, text.data(), len), Reference(text))
                << len << ": " << int(c1) << "@" << p1 << " " << int(c2) << "@" << p2;
            text[p2] = plain[p2];
          }
        }
      }
    }
  }
}

TEST_P(LineScan, ReadsNothingBeyondTheText) {
  // The text ends right before a guard page: one byte too far faults.
  const ScanLineFn fn = GetParam().fn;
  testenc::GuardedBuffer room(4096);
  std::string noise = testenc::RandomBytes(1 << 16, 13);
  size_t at = 0;
  for (size_t len = 0; len <= 600; ++len) {
    for (int kind = 0; kind < 4; ++kind) {
      // No line feed at all, one in the last place, a CR in the last place,
      // sprinkled.
      std::string text = kind == 3 ? SprinkledText(noise, &at, len, 2) : std::string(len, 'q');
      if (kind == 1 && len > 0) text.back() = '\n';
      if (kind == 2 && len > 0) text.back() = '\r';
      char* t = reinterpret_cast<char*>(room.Last(len));
      std::copy(text.begin(), text.end(), t);
      ASSERT_EQ(ScanWith(fn, t, len), Reference(text)) << len << " kind " << kind;
    }
  }
}

JEXODEC_INSTANTIATE_VARIANTS(LineScan, ScanLineVariants());

}  // namespace
