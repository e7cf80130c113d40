#include "decode/plain_reads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/format.h"
#include "decode/crc32.h"
#include "support/guarded_buffer.h"
#include "support/jexo_encoder.h"
#include "support/kernel_variants.h"

namespace {

struct Taken {
  size_t consumed;
  std::string bytes;
  bool operator==(const Taken&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Taken& r) {
  os << r.consumed << " characters consumed, " << r.bytes.size() << " bytes:";
  for (size_t i = 0; i < r.bytes.size() && i < 48; ++i) os << ' ' << std::hex << (r.bytes[i] & 0xFF) << std::dec;
  return os << (r.bytes.size() > 48 ? " ..." : "");
}

Taken Decode(DecodePlainReadsFn fn, const unsigned char* text, size_t len, unsigned char* out, size_t room) {
  size_t decoded = ~size_t{0};
  const size_t consumed = fn(text, len, out, room, &decoded);
  EXPECT_LE(decoded, consumed);
  if (decoded > consumed) decoded = 0;
  return {consumed, std::string(reinterpret_cast<const char*>(out), decoded)};
}

// The variant on `text` placed `start` bytes into a buffer of its own, with
// exactly `room` bytes of output room.
Taken DecodeAt(DecodePlainReadsFn fn, std::string_view text, size_t room, size_t start = 0) {
  std::vector<unsigned char> in(start + text.size() + 1), out(room + 1);
  std::copy(text.begin(), text.end(), in.begin() + static_cast<long>(start));
  return Decode(fn, in.data() + start, text.size(), out.data(), room);
}

// The reference's run over the same stretch, with exactly `room` bytes of
// output room.
Taken Reference(std::string_view text, size_t room) { return DecodeAt(DecodePlainReadsScalar, text, room); }

using Variant = KernelVariant<DecodePlainReadsFn>;

class PlainReads : public testing::TestWithParam<Variant> {};

TEST_P(PlainReads, GivesBackWhatTheTestEncoderEncoded) {
  // Independent of the decoder's own code: the test encoder's lines, every
  // byte value in every column, decode to the bytes in one call.
  std::string data;
  for (int rep = 0; rep < 130; ++rep)
    for (int b = 0; b < 256; ++b) data += static_cast<char>((b + rep) & 0xFF);
  data += testenc::RandomBytes(20000, 23);
  for (const char* eol : {"\r\n", "\n"}) {
    const std::string lines = testenc::EncodeDataLines(data, 128, eol);
    EXPECT_EQ(DecodeAt(GetParam().fn, lines, lines.size()), (Taken{lines.size(), data})) << "eol " << eol[0];
  }
}

// Plain reads to put the read under test among. The last is long, so that
// a variant working a block of characters at a time meets the read under
// test inside its blocks and not among the last characters of the stretch.
const std::string kPlainReads[] = {"abc=Mdef\r\n", "xy\n", ".z\r\n", "==q\n",
                                   std::string(90, 'w') + "=M" + std::string(90, 'v') + "\r\n"};

std::string Stretch(const std::string& read, size_t position, size_t* offset) {
  std::string text;
  for (size_t i = 0; i < 5; ++i) {
    if (i == position) {
      *offset = text.size();
      text += read;
    } else {
      text += kPlainReads[i % std::size(kPlainReads)];
    }
  }
  return text;
}

struct UnusualCase {
  std::string read;
  bool plain;
};
// Reads that end the run or look as if they might, each marked whether it
// is plain.
const UnusualCase kUnusualCases[] = {
    {std::string("ab\0cd\n", 6), false},  // a NUL in the text
    {std::string("ab\0\n", 4), false},
    {std::string("ab\r\0\n", 5), false},
    {std::string("\0\n", 2), false},
    {"ab\rcd\n", false},  // a lone carriage return
    {"ab\r\r\n", false},  // CR CR LF: the first one stays in the text
    {"\r\r\n", false},
    {"ab\r\n", true},  // the carriage return of the line end
    {"\r\n", true},
    {"\n", true},  // an empty line
    {"=jend size=3\r\n", false},
    {"=jend \n", false},
    {"=jend\n", true},  // no blank: data
    {"=jbegin line=128 size=3 name=x\r\n", false},
    {"=jbegin \n", false},
    {"=jbeginX\n", true},
    {"=jpart begin=1 end=3\n", true},  // among the data lines it is data
    {"..abc\n", false},                // the dot rule is the per-read path's
    {"..\n", false},
    {".abc\n", true},
    {".\n", true},
    {"=\n", false},  // an escape with nothing behind it
    {"=\r\n", false},
    {"ab=\n", false},
    {"ab=\r\n", false},
    {"a=\rb\n", false},
    {"==\n", true},
    {"=M=\x2A\r\n", true},
    {"ab=jend \n", true},  // escapes before 'j' and '`' within the text: data
    {"a=`=m=j\r\n", true},
    {std::string("a=\0b\n", 5), false},  // an escaped NUL
};

TEST_P(PlainReads, StopsBeforeEveryUnusualReadAndTakesTheOrdinaryOnes) {
  for (const auto& c : kUnusualCases) {
    for (size_t position : {0, 2, 4}) {
      size_t offset = 0;
      const std::string text = Stretch(c.read, position, &offset);
      const Taken want = Reference(text, text.size());
      ASSERT_EQ(want.consumed, c.plain ? text.size() : offset) << "reference, read " << testing::PrintToString(c.read);
      EXPECT_EQ(DecodeAt(GetParam().fn, text, text.size()), want)
          << "read " << testing::PrintToString(c.read) << " at " << position;
    }
  }
}

TEST_P(PlainReads, UnusualReadsAtEveryPlaceOfAStep) {
  if (GetParam().fn == DecodePlainReadsScalar) GTEST_SKIP() << "the reference itself";
  // Behind a plain read of 0 to 260 characters, so that the read under
  // test, its line end and the start of the read behind it fall on every
  // place of a block of 32, 64 or 128 characters (two steps of 64 behind a
  // first one), and on the boundaries.
  const std::string tail = std::string(150, 't') + "\r\n" + std::string(150, 'u') + "\n";
  for (const auto& c : kUnusualCases) {
    for (const char* eol : {"\n", "\r\n"}) {
      for (size_t lead = 0; lead <= 260; ++lead) {
        const std::string text = std::string(lead, 'a') + eol + c.read + tail;
        ASSERT_EQ(DecodeAt(GetParam().fn, text, text.size()), Reference(text, text.size()))
            << "read " << testing::PrintToString(c.read) << " behind " << lead << " characters";
      }
    }
  }
  // Reads about the longest read's length, ending at every place of a block.
  for (size_t n : {4095, 4096, 4097}) {
    for (size_t lead = 0; lead <= 64; ++lead) {
      const std::string text = std::string(lead, 'a') + "\n" + std::string(n - 1, 'k') + "\n" + tail;
      ASSERT_EQ(DecodeAt(GetParam().fn, text, text.size()), Reference(text, text.size())) << n << " behind " << lead;
    }
  }
}

TEST_P(PlainReads, ReadsUpToTheDecodersLimitAndNoLonger) {
  // A read of 4096 characters, line feed included, is the longest the
  // decoder takes whole; a longer line comes to it in pieces.
  for (size_t n : {4094, 4095, 4096, 4097, 5000}) {
    for (const char* eol : {"\n", "\r\n"}) {
      const std::string read = std::string(n - std::strlen(eol), 'k') + eol;
      for (size_t position : {0, 2, 4}) {
        size_t offset = 0;
        const std::string text = Stretch(read, position, &offset);
        const Taken want = Reference(text, text.size());
        ASSERT_EQ(want.consumed, n <= kPlainReadMax ? text.size() : offset) << n;
        EXPECT_EQ(DecodeAt(GetParam().fn, text, text.size()), want) << n << " at " << position;
      }
    }
  }
}

TEST_P(PlainReads, StopsAtTheEndOfTheStretch) {
  // A last line without a line feed is not taken, nor is the stretch behind
  // the last line feed.
  for (const std::string& text : std::vector<std::string>{"ab\ncd", "ab\r\ncd\r", "ab\n=", "", "x", "ab\n" + std::string(5000, 'z')}) {
    const Taken want = Reference(text, text.size());
    EXPECT_EQ(want.consumed, text.empty() || text == "x" ? 0u : text.find('\n') + 1);
    EXPECT_EQ(DecodeAt(GetParam().fn, text, text.size()), want) << testing::PrintToString(text);
  }
}

// Lines of 1 to `max_len` characters, mostly random bytes with escapes
// thick or thin, ended by LF or CR LF; one read in `unusual` of 256 is one
// of the reads that the run stops before.
std::string RandomLines(uint32_t seed, size_t total, size_t max_len, unsigned unusual) {
  const std::string noise = testenc::RandomBytes(total * 2 + 4096, seed);
  static const std::string kOdd[] = {std::string("q\0\n", 3), "a\rb\n", "=jend \n", "..\n", "x=\n"};
  std::string text;
  size_t at = 0;
  auto next = [&] { return static_cast<unsigned char>(noise[at++ % noise.size()]); };
  while (text.size() < total) {
    if (next() < unusual) {
      text += kOdd[next() % 5];
      continue;
    }
    const size_t len = 1 + (next() * 256u + next()) % max_len;
    const unsigned thick = next() & 3;  // one escape in 2, 8, 32 or none
    for (size_t i = 0; i < len; ++i) {
      unsigned char c = next();
      if (thick && next() < (256u >> (2 * thick - 1))) c = '=';
      if (c == '\n' || c == '\r' || c == '\0') c = 'w';
      text += static_cast<char>(c);
    }
    if (text.back() == '=') text.back() = 'e';  // a dangling escape only where it is meant
    if (text.size() >= len && text.compare(text.size() - len, 2, "..") == 0) text[text.size() - len] = 'd';
    text += (next() & 1) ? "\r\n" : "\n";
  }
  return text;
}

TEST_P(PlainReads, AgreesWithTheReferenceOnRandomLinesFromEveryStart) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    const std::string text = RandomLines(seed, 6000, 300, seed % 2 ? 0 : 2);
    const Taken want = Reference(text, text.size());
    if (seed % 2) {
      ASSERT_EQ(want.consumed, text.size());
    }
    if (GetParam().fn == DecodePlainReadsScalar) continue;  // the reference against itself
    for (size_t start = 0; start < 64; ++start) {
      ASSERT_EQ(DecodeAt(GetParam().fn, text, text.size(), start), want) << "seed " << seed << " @" << start;
    }
  }
}

TEST_P(PlainReads, ReadsOfOneLengthThenOthers) {
  if (GetParam().fn == DecodePlainReadsScalar) GTEST_SKIP() << "the reference itself";
  // Runs of reads of one length, then reads that end one place earlier or
  // later, or two reads where one was, so that the line feed where the last
  // read's length puts it is another read's or none; then a read that is not
  // plain where the length of the one before would put its end beyond.
  for (size_t len : {2, 3, 31, 32, 33, 64, 127, 128, 129, 130}) {
    for (const char* eol : {"\n", "\r\n"}) {
      const std::string read = std::string(len - std::strlen(eol), 'r') + eol;
      std::vector<std::string> tails;
      for (size_t cut = 1; cut + 1 < read.size(); ++cut) {
        std::string two = read;
        two[cut] = '\n';  // two reads where one was
        tails.push_back(two + read);
      }
      tails.push_back(read.substr(1) + read);
      tails.push_back("s" + read + read);
      tails.push_back("e=" + read.substr(2) + read);  // the escape takes the place of one more character
      tails.push_back("x\n" + std::string("q\0", 2) + read);
      tails.push_back("x\n" + read.substr(0, read.size() - 3) + "=" + eol + read);
      for (const std::string& tail : tails) {
        const std::string text = read + read + read + tail + read;
        ASSERT_EQ(DecodeAt(GetParam().fn, text, text.size()), Reference(text, text.size()))
            << testing::PrintToString(tail);
      }
    }
  }
}

TEST_P(PlainReads, EscapesAndLineEndsAtEveryPositionAroundVectorWidths) {
  if (GetParam().fn == DecodePlainReadsScalar) GTEST_SKIP() << "the reference itself";
  // An escape at every position from 0 to 130 of the stretch, a line end at
  // every other one: escapes split across vector boundaries, escapes that end
  // a read, line ends right behind and before an escape.
  std::string plain = testenc::RandomBytes(140, 29);
  for (char& c : plain) {
    if (c == '=' || c == '\n' || c == '\r' || c == '\0' || c == '.') c = 'p';
  }
  plain.back() = '\n';
  for (size_t e = 0; e <= 130; ++e) {
    for (size_t b = 0; b <= 130; ++b) {
      if (b == e) continue;
      std::string text = plain;
      text[e] = '=';
      text[b] = '\n';
      const Taken want = Reference(text, text.size());
      ASSERT_EQ(DecodeAt(GetParam().fn, text, text.size()), want) << "escape at " << e << ", line end at " << b;
    }
  }
}

TEST_P(PlainReads, EveryByteValuePlainAndEscaped) {
  std::string every, escaped;
  for (int b = 0; b < 256; ++b) {
    if (b == '\n' || b == '\r' || b == '\0') continue;
    if (b != '=') every += static_cast<char>(b);
    escaped += '=', escaped += static_cast<char>(b);
  }
  const std::string text = every + "\n" + escaped + "\r\n" + escaped + every + "\n";
  const Taken want = Reference(text, text.size());
  ASSERT_EQ(want.consumed, text.size());
  EXPECT_EQ(DecodeAt(GetParam().fn, text, text.size()), want);
}

TEST_P(PlainReads, TakesNoReadBeyondTheRoom) {
  // Every room from none to more than the stretch: the run ends at the last
  // whole read that fits.
  const std::string text = RandomLines(41, 1500, 120, 0);
  for (size_t room = 0; room <= text.size() + 2; ++room) {
    const Taken want = Reference(text, room);
    ASSERT_LE(want.consumed, room);
    ASSERT_EQ(DecodeAt(GetParam().fn, text, room, room % 7), want) << "room " << room;
  }
}

TEST_P(PlainReads, ReadsAndWritesNothingBeyondItsRanges) {
  // The stretch ends right before a guard page, and so does the output room:
  // one byte read or written too far faults. Stretches end at every place of
  // a line, and the room is the whole stretch or a part of it.
  const DecodePlainReadsFn fn = GetParam().fn;
  const std::string lines = RandomLines(43, 700, 90, 0);
  const std::string escaped(600, '=');
  testenc::GuardedBuffer text_room(8192), out_room(8192);
  for (size_t len = 0; len <= 600; ++len) {
    for (const std::string* source : {&lines, &escaped}) {
      const std::string text = source->substr(0, len);
      for (size_t room : {len, len / 2}) {
        unsigned char* t = text_room.Last(len);
        std::copy(text.begin(), text.end(), t);
        ASSERT_EQ(Decode(fn, t, len, out_room.Last(room), room), Reference(text, room)) << len << " room " << room;
      }
    }
  }
  // Long reads near the decoder's limit, at the guard page too.
  for (size_t n : {4095, 4096, 4097}) {
    const std::string text = std::string(n - 1, '=') + "\n";  // escapes only: an odd count dangles
    const std::string text2 = std::string(n - 2, 'y') + "\r\n";
    for (const std::string* s : {&text, &text2}) {
      unsigned char* t = text_room.Last(s->size());
      std::copy(s->begin(), s->end(), t);
      ASSERT_EQ(Decode(fn, t, s->size(), out_room.Last(s->size()), s->size()), Reference(*s, s->size())) << n;
    }
  }
}

JEXODEC_INSTANTIATE_VARIANTS(PlainReads, DecodePlainReadsVariants());

// The run with the CRC of its bytes: the reference's run, and the CRC of
// its bytes from a given register, bytewise.
class PlainReadsCrc : public testing::TestWithParam<KernelVariant<DecodePlainReadsCrcFn>> {};

TEST_P(PlainReadsCrc, GivesTheReferencesRunAndTheCrcOfItsBytes) {
  // Long runs that end at an unusual read, at the end of the stretch or at
  // the room, of reads long and short, from several registers.
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    const std::string text = RandomLines(seed, 40000 + seed * 3000, seed % 3 ? 200 : 3000, seed % 4 ? 1 : 0);
    for (size_t room : {text.size(), text.size() / 3, size_t{700}, size_t{5}}) {
      const Taken want = Reference(text, room);
      const uint32_t from = seed * 0x9E3779B9u;
      std::vector<unsigned char> out(room + 1);
      size_t decoded = ~size_t{0};
      uint32_t state = from;
      const size_t consumed = GetParam().fn(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data(),
                                            room, &decoded, &state);
      ASSERT_EQ(consumed, want.consumed) << "seed " << seed << " room " << room;
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(out.data()), decoded), want.bytes) << "seed " << seed;
      EXPECT_EQ(state, Crc32UpdateBytewise(from, reinterpret_cast<const unsigned char*>(want.bytes.data()),
                                           want.bytes.size()))
          << "seed " << seed << " room " << room;
    }
  }
}

JEXODEC_INSTANTIATE_VARIANTS(PlainReadsCrc, DecodePlainReadsCrcVariants());

}  // namespace
