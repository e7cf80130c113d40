// The library's encoder: its data lines against the rules of the encoding
// and against the decoder's reads, its variants against the reference, the
// streaming form against the whole-buffer one, and its refusals.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/format.h"
#include "decode/data_line.h"
#include "encode/data_lines.h"
#include "jexo.h"
#include "support/jexo_encoder.h"

namespace {

// The lengths crowd around one line that fills a read of 4096 characters and around the shortest
// lines there are. The generator has a fixed seed, so each call returns the same list and a
// failure comes back on the next run.
std::vector<int> LineLengths() {
  std::vector<int> lines = {1, 2, 3, 9, 127, 128, 4094, 4095, 4096, 4097, 4098, 8190};
  std::mt19937 gen(5);
  // The remainder is 0 to 8189, so adding 1 gives 1 to 8190 and never a length of 0, which stands
  // for the default line.
  for (int k = 0; k < 4; ++k) lines.push_back(1 + static_cast<int>(gen() % 8190));
  return lines;
}

// The braces zero what is not set here: no part, no CRC given, and a size of 0, for which the
// encoder writes the input's own length.
jexo_encode_options Options(int line) {
  jexo_encode_options o{};
  o.name = "x.bin";
  o.name_len = 5;
  o.line = line;
  return o;
}

// Takes the data lines apart as the decoder reads them (reads of at most
// 4096 characters, each cut at its line end) and decodes each read; checks
// what a transport would change on the way and what would stop the decoder.
std::string DecodeAsTheDecoderReads(const std::string& lines, int line) {
  std::string bytes;
  for (size_t at = 0; at < lines.size();) {
    // The walk counts on a CRLF behind every line, the last one included; `at` then moves past
    // both characters.
    const size_t crlf = lines.find("\r\n", at);
    const std::string text = lines.substr(at, crlf - at);
    const bool last = crlf + 2 == lines.size();
    EXPECT_EQ(text.find_first_of(std::string("\0\r\n", 3)), std::string::npos) << "at " << at;
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text.front(), '.');
    EXPECT_TRUE(text.front() != ' ' && text.front() != '\t' && text.back() != ' ' && text.back() != '\t');
    // Full length, or one more behind an escape; only the last line and a
    // line ended early in front of a read's last character are shorter.
    if (!last && text.size() % kEncodeRead != kEncodeRead - 1) {
      // A line ended early has 4095 characters, or 4095 more than a multiple of 4096, so that
      // remainder is let off the check.
      EXPECT_GE(text.size(), static_cast<size_t>(line)) << "at " << at;
    }
    // An escape begun in the last column is not torn apart: with a line of 128, the text may have
    // 129 characters.
    EXPECT_LE(text.size(), static_cast<size_t>(line) + 1);
    // The line end counts toward the reads. A text of 4095 characters gives one read of the text
    // and the CR, then a second one of the LF alone, which is empty once stripped.
    const std::string physical = text + "\r\n";
    for (size_t r = 0; r < physical.size(); r += kEncodeRead) {
      std::string read = physical.substr(r, kEncodeRead);
      // LF goes first, since the CR is the last character only after that; a read cut between the
      // two has just the CR to lose.
      if (read.back() == '\n') read.pop_back();
      if (!read.empty() && read.back() == '\r') read.pop_back();
      // Each read is decoded as a line of its own, and the decoder drops the second of two leading
      // dots, so a byte would be lost here even in the middle of a long line.
      EXPECT_NE(read.rfind("..", 0), 0u) << "a read begins with two dots at " << at + r;
      // Decoding gives at most one byte for a character, so the read's own length is room enough.
      std::string out(read.size(), '\0');
      bool dangling = false;
      const size_t n = DecodeDataLineScalar(reinterpret_cast<const unsigned char*>(read.data()), read.size(),
                                            reinterpret_cast<unsigned char*>(out.data()), &dangling);
      // No state goes from one read to the next, so an escape cut off from its character would
      // decode wrongly.
      EXPECT_FALSE(dangling) << "a read ends in an escape at " << at + r;
      bytes.append(out, 0, n);
    }
    at = crlf + 2;
  }
  return bytes;
}

TEST(Encoder, DataLinesKeepTheRulesAndDecodeThroughEveryReadAtEveryLineLength) {
  const std::string inputs[] = {testenc::RandomBytes(20000, 1), testenc::EveryByteValue(40), testenc::HostileBytes(30000, 2)};
  for (int line : LineLengths()) {
    for (const std::string& data : inputs) {
      SCOPED_TRACE("line " + std::to_string(line));
      const std::string lines = testenc::EncodeDataLines(data, line);
      ASSERT_EQ(DecodeAsTheDecoderReads(lines, line), data);
    }
  }
}

TEST(Encoder, ALongLineEndsEarlyWhereAnEscapeWouldEndARead) {
  // 4093 plain characters, then two '=' bytes: the first escape fills
  // columns 4093 and 4094, the second would begin at 4095.
  const std::string data = std::string(4093, 'a' - kOffset) + std::string(2, '=' - kOffset) + std::string(1, 'b' - kOffset);
  // Column 4095 is the last of the first read, and an '=' there would be parted from its '}'. The
  // line therefore ends after 4093 + 2 = 4095 characters, far short of the 8000 allowed.
  const std::string lines = testenc::EncodeDataLines(data, 8000);
  EXPECT_EQ(lines, std::string(4093, 'a') + "=}\r\n=}b\r\n");
  // A dot at the start of the second read is escaped; one behind it is not.
  const std::string dots = std::string(4096, 'a' - kOffset) + std::string(2, '.' - kOffset);
  // The first dot falls on column 4096, where the second read begins, and becomes '=' and 46 + 64
  // = 110, 'n'. The next dot is in the middle of that read and stays plain.
  EXPECT_EQ(testenc::EncodeDataLines(dots, 8000), std::string(4096, 'a') + "=n.\r\n");
}

TEST(Encoder, EveryVariantWritesWhatTheReferenceWritesInAnyPiecesAndRoom) {
  const std::string inputs[] = {testenc::RandomBytes(30000, 3), testenc::HostileBytes(30000, 4), std::string(30000, '\0')};
  std::mt19937 gen(6);
  for (const auto& v : SupportedVariants(EncodeDataVariants())) {
    for (int line : LineLengths()) {
      for (const std::string& data : inputs) {
        SCOPED_TRACE(std::string(v.name) + " line " + std::to_string(line));
        DataLines ref_state{static_cast<uint32_t>(line), 0, data.size()};
        // The worst case is a line length of 1 with an escaped byte: two characters and a CRLF, 4
        // for one byte, so 6 leave room to spare and the reference finishes in one call.
        std::string ref(data.size() * 6, '\0');
        size_t ref_len;
        const auto* in = reinterpret_cast<const unsigned char*>(data.data());
        ASSERT_EQ(EncodeDataBytewise(&ref_state, in, data.size(), reinterpret_cast<unsigned char*>(ref.data()),
                                     ref.size(), &ref_len),
                  data.size());
        ref.resize(ref_len);
        // The variant in pieces of random sizes, into random room.
        DataLines s{static_cast<uint32_t>(line), 0, data.size()};
        std::string text;
        for (size_t i = 0; i < data.size();) {
          // Short pieces and little room, or long ones for the vector steps.
          const bool small = gen() % 2 == 0;
          const size_t piece = 1 + gen() % (small ? 300 : 6000), room = gen() % (small ? 400 : 14000);
          std::string out(room, '\0');
          size_t written;
          // The return value is the count of input bytes taken. It may be less than the piece
          // where the room runs out, and the rest is offered again with newly drawn sizes.
          i += v.fn(&s, in + i, std::min(piece, data.size() - i), reinterpret_cast<unsigned char*>(out.data()), room,
                    &written);
          text.append(out, 0, written);
        }
        ASSERT_EQ(text, ref);
      }
    }
  }
}

std::string Whole(const std::string& data, const jexo_encode_options& o) { return testenc::Encode(data, o); }

// The streaming encoder fed in pieces of `piece` bytes, with `room` bytes of
// output room a call.
std::string Streamed(const std::string& data, const jexo_encode_options& o, size_t piece, size_t room) {
  jexo_encoder* e = jexo_encoder_new();
  EXPECT_EQ(jexo_encoder_reset(e, &o), JEXO_OK);
  std::string text, out(room, '\0');
  size_t at = 0;
  // The limit on calls ends the loop if the encoder makes no progress; the text then comes back
  // short and the caller's comparison fails.
  for (int calls = 0; calls < 10000000; ++calls) {
    const size_t n = std::min(piece, data.size() - at);
    // Once the last bytes are offered, the flag stays set on the calls that follow, which may have
    // no input left and just drain the output.
    const bool finish = at + n == data.size();
    size_t used, written;
    const jexo_result r =
        jexo_encode_stream(e, data.data() + at, n, &used, out.data(), room, &written, finish ? JEXO_FINISH : 0);
    text.append(out, 0, written);
    // `used` may be less than `n` when the output is full, so the next piece begins at the first
    // byte not taken.
    at += used;
    if (r == JEXO_FINISHED) break;
    EXPECT_TRUE(r == JEXO_NEED_INPUT || r == JEXO_NEED_OUTPUT) << jexo_result_name(r);
    if (r < 0) break;
  }
  jexo_encoder_free(e);
  return text;
}

TEST(Encoder, StreamingWritesTheWholeBufferTextForEveryChunking) {
  const std::string data = testenc::HostileBytes(9000, 7) + testenc::RandomBytes(9000, 8);
  jexo_encode_options part = Options(4097);
  part.part = 2;
  part.total = 3;
  part.begin = 101;
  // Part offsets count from 1 and include the end: for n bytes, (100 + n) - 101 + 1 = n. The size
  // is that of the whole file and must not be below the end.
  part.end = 100 + static_cast<int64_t>(data.size());
  part.size = 30000;
  part.has_crc32 = 1;
  part.crc32 = 0x12345678;
  jexo_encode_options one = Options(61);
  one.size = static_cast<int64_t>(data.size());
  for (const jexo_encode_options& o : {one, part}) {
    const std::string whole = Whole(data, o);
    for (size_t piece : {size_t{1}, size_t{2}, size_t{7}, size_t{4096}, size_t{20000}}) {
      // Rooms of a few bytes are shorter than the head line, so the encoder has to stop inside a
      // line and go on from there in the next call.
      for (size_t room : {size_t{1}, size_t{3}, size_t{6}, size_t{100}, size_t{1} << 16}) {
        if (piece * room < 7 && data.size() > 1000) continue;  // a byte out a call: slow, and like piece 2
        ASSERT_EQ(Streamed(data, o, piece, room), whole) << "piece " << piece << " room " << room;
      }
    }
  }
  // An empty file: the head and end lines alone.
  jexo_encode_options empty = Options(128);
  EXPECT_EQ(Streamed("", empty, 1, 1), Whole("", empty));
}

TEST(Encoder, HeadAndEndLinesOfAFileAndOfAPart) {
  jexo_encode_options o = Options(0);
  // A line of 0 comes out as 128 and a size of 0 as the 3 bytes given. The data are shifted by 42:
  // 'a' is 97, and 139 is 8b.
  EXPECT_EQ(Whole("abc", o), "=jbegin line=128 size=3 name=x.bin\r\n\x8b\x8c\x8d\r\n=jend size=3 crc32=352441c2\r\n");
  o.name = " a b=c ";  // blanks and '=' stand in a name as they are
  o.name_len = 7;
  o.part = 2;
  // A part of one byte, the second of three. Its end line carries the part's own size, 1, and its
  // CRC as pcrc32.
  o.begin = 2;
  o.end = 2;
  o.size = 3;
  EXPECT_EQ(Whole("b", o), "=jbegin part=2 line=128 size=3 name= a b=c \r\n=jpart begin=2 end=2\r\n\x8c\r\n"
                           "=jend size=1 part=2 pcrc32=71beeff9\r\n");
  o.total = 9;
  o.has_crc32 = 1;
  // The CRC of the whole file, "abc", as in the first case above. The caller has to supply it, as
  // the encoder sees no more than the part's bytes.
  o.crc32 = 0x352441c2;
  EXPECT_EQ(Whole("b", o), "=jbegin part=2 total=9 line=128 size=3 name= a b=c \r\n=jpart begin=2 end=2\r\n\x8c\r\n"
                           "=jend size=1 part=2 pcrc32=71beeff9 crc32=352441c2\r\n");
}

TEST(Encoder, RefusesWhatCannotBeEncoded) {
  struct Case {
    const char* what;
    void (*change)(jexo_encode_options*);
  } cases[] = {
      {"NUL in the name", [](jexo_encode_options* o) { o->name = "a\0b", o->name_len = 3; }},
      {"CR in the name", [](jexo_encode_options* o) { o->name = "a\rb", o->name_len = 3; }},
      {"LF in the name", [](jexo_encode_options* o) { o->name = "a\nb", o->name_len = 3; }},
      {"no name text", [](jexo_encode_options* o) { o->name = nullptr; }},
      {"negative line", [](jexo_encode_options* o) { o->line = -1; }},
      {"negative part", [](jexo_encode_options* o) { o->part = -1; }},
      {"begin without a part", [](jexo_encode_options* o) { o->begin = 1; }},
      {"crc32 without a part", [](jexo_encode_options* o) { o->has_crc32 = 1; }},
      {"size other than the input", [](jexo_encode_options* o) { o->size = 11; }},
      {"part from 0", [](jexo_encode_options* o) { o->part = 1, o->begin = 0, o->end = 9, o->size = 10; }},
      {"part not of the input's length", [](jexo_encode_options* o) { o->part = 1, o->begin = 1, o->end = 9, o->size = 10; }},
      {"part past the size", [](jexo_encode_options* o) { o->part = 1, o->begin = 2, o->end = 11, o->size = 10; }},
      {"total below the part", [](jexo_encode_options* o) { o->part = 3, o->total = 2, o->begin = 1, o->end = 10, o->size = 10; }},
  };
  // The cases count on these 10 bytes: 0 to 9 has the right length but starts too low, 1 to 9 is
  // one byte short, and 2 to 11 has the right length but ends past the size of 10.
  const std::string data(10, 'q');
  char out[512];
  for (const Case& c : cases) {
    // Each case starts from fresh options that are valid but for its one change, so the refusal
    // can be put down to that change.
    jexo_encode_options o = Options(128);
    c.change(&o);
    // Set to something other than 0, so that the check below shows the refusal itself clears the
    // count.
    size_t n = 1;
    EXPECT_EQ(jexo_encode(data.data(), data.size(), out, sizeof out, &o, &n), JEXO_ERR_BAD_ARGUMENT) << c.what;
    EXPECT_EQ(n, 0u) << c.what;
    EXPECT_EQ(jexo_encode_bound(&o, data.size()), 0u) << c.what;
  }
  EXPECT_EQ(jexo_encode(data.data(), data.size(), out, sizeof out, nullptr, nullptr), JEXO_ERR_BAD_ARGUMENT);
  // The trigger line and its line end fill one read of the scan at most.
  const std::string front = "=jbegin line=128 size=10 name=";
  // The front has 30 characters, which leaves 8159 for the name: a line of 8189, and 8191 with its
  // CRLF. The front must match what the options produce, digits included.
  const std::string longest(8191 - 2 - front.size(), 'n');
  jexo_encode_options o = Options(128);
  o.name = longest.data();
  o.name_len = longest.size();
  std::string text(jexo_encode_bound(&o, data.size()), '\0');
  size_t n;
  ASSERT_EQ(jexo_encode(data.data(), data.size(), text.data(), text.size(), &o, &n), JEXO_OK);
  EXPECT_EQ(text.find("\r\n"), 8189u);
  // One character more makes 8192 with the line end, and the name is refused as a bad argument,
  // not for want of room.
  o.name_len += 1;
  const std::string longer = longest + "n";
  o.name = longer.data();
  EXPECT_EQ(jexo_encode(data.data(), data.size(), text.data(), text.size(), &o, &n), JEXO_ERR_BAD_ARGUMENT);
}

TEST(Encoder, TheBoundHoldsTheWorstAndTheOutputMayBeExact) {
  for (int line : {1, 2, 3, 128, 4095, 4097}) {
    SCOPED_TRACE(line);
    const jexo_encode_options o = Options(line);
    const std::string worst(10000, '=' - kOffset);
    const std::string text = Whole(worst, o);
    EXPECT_LE(text.size(), jexo_encode_bound(&o, worst.size()));
    std::string out(text.size(), '\0');
    size_t n;
    EXPECT_EQ(jexo_encode(worst.data(), worst.size(), out.data(), out.size(), &o, &n), JEXO_OK);
    EXPECT_EQ(out, text);
    // The rooms run out at once, within the head line, within the end line and at the very last
    // byte.
    for (size_t room : {size_t{0}, size_t{20}, text.size() - 30, text.size() - 1}) {
      EXPECT_EQ(jexo_encode(worst.data(), worst.size(), out.data(), room, &o, &n), JEXO_ERR_OUTPUT_TOO_SMALL);
    }
  }
}

TEST(Encoder, StreamRefusesInputThatDoesNotMatchItsSize) {
  jexo_encode_options o = Options(128);
  o.size = 4;
  jexo_encoder* e = jexo_encoder_new();
  char out[256];
  size_t used, written;
  EXPECT_EQ(jexo_encode_stream(e, "ab", 2, &used, out, sizeof out, &written, 0), JEXO_ERR_BAD_ARGUMENT);  // not started
  ASSERT_EQ(jexo_encoder_reset(e, &o), JEXO_OK);
  // Five bytes are more than the declared 4. The call takes none of them and leaves the encoder
  // usable, as the next call shows.
  EXPECT_EQ(jexo_encode_stream(e, "abcde", 5, &used, out, sizeof out, &written, 0), JEXO_ERR_BAD_ARGUMENT);
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(jexo_encode_stream(e, "ab", 2, &used, out, sizeof out, &written, 0), JEXO_NEED_INPUT);
  EXPECT_EQ(used, 2u);
  // Finishing with 3 of 4 bytes is refused and the "c" is not taken, so the next call passes it
  // again together with the "d".
  EXPECT_EQ(jexo_encode_stream(e, "c", 1, &used, out, sizeof out, &written, JEXO_FINISH), JEXO_ERR_BAD_ARGUMENT);
  EXPECT_EQ(jexo_encode_stream(e, "cd", 2, &used, out, sizeof out, &written, JEXO_FINISH), JEXO_FINISHED);
  // A call after the end repeats the result and writes nothing more.
  EXPECT_EQ(jexo_encode_stream(e, nullptr, 0, &used, out, sizeof out, &written, JEXO_FINISH), JEXO_FINISHED);
  EXPECT_EQ(written, 0u);
  o.line = -5;
  EXPECT_EQ(jexo_encoder_reset(e, &o), JEXO_ERR_BAD_ARGUMENT);
  // The failed reset also ended the earlier state: the same call that gave JEXO_FINISHED above is
  // now refused.
  EXPECT_EQ(jexo_encode_stream(e, nullptr, 0, &used, out, sizeof out, &written, JEXO_FINISH), JEXO_ERR_BAD_ARGUMENT);
  jexo_encoder_free(e);
}

}  // namespace
