// The whole-buffer decode's results, and article mode: every result code
// where it arises, where the decode stopped, and the body's end found at
// every cut around it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/decoder_trace.h"
#include "support/jexo_encoder.h"

namespace {

const std::string kData = testenc::RandomBytes(3000, 5);
const std::string kFile = testenc::EncodeFile("a.bin", kData);

struct Case {
  const char* what;
  std::string input;
  int result;
  size_t stops_at;  // input taken
  // Far more than the rows' decoded data needs, so only the row that sets its own room can run
  // short: 2999 bytes for a file of 3000.
  size_t room = 1 << 20;
};

// Having part= makes a =jpart line with both begin= and end= compulsory right behind this line;
// the rows built on it break that in different ways.
const std::string kPartTrigger = "=jbegin part=1 line=128 size=100 name=p.bin\r\n";

std::string Part(const std::string& part_line, const std::string& body) { return kPartTrigger + part_line + body; }

TEST(JexoDecode, ResultCodesAndWhereTheDecodeStopped) {
  const std::string data_lines = testenc::EncodeDataLines(kData.substr(0, 100));
  const std::string trigger = "=jbegin line=128 size=3000 name=a.bin\r\n";
  // A part that is too long is reported at its end line, not at the byte that exceeds the range:
  // 100 bytes against the 99 of begin=1 end=99 stop the decode 16 bytes past the data lines.
  // Fields written behind name= do not count, since the name runs to the end of its line.
  const std::vector<Case> cases = {
      {"a whole file", "text\r\n" + kFile + "after\r\n", JEXO_OK, 6 + kFile.size()},
      {"no trigger line", "just text\r\n=jbegin\r\n", JEXO_ERR_NOT_FOUND, 20},
      {"output too small", kFile, JEXO_ERR_OUTPUT_TOO_SMALL, 0, 2999},
      {"no end line", trigger + "abc\r\n", JEXO_ERR_UNEXPECTED_END, trigger.size() + 5},
      {"a trigger line among the data", trigger + "abc\r\n" + trigger, JEXO_ERR_UNEXPECTED_BEGIN, 2 * trigger.size() + 5},
      {"an escape ends a read", trigger + "ab=\r\nmore\r\n", JEXO_ERR_DANGLING_ESCAPE, trigger.size() + 5},
      {"no part line", Part("", data_lines), JEXO_ERR_MISSING_PART, kPartTrigger.size() + data_lines.find('\n') + 1},
      {"no end=", Part("=jpart begin=1\r\n", ""), JEXO_ERR_MISSING_PART_END, kPartTrigger.size() + 16},
      {"no begin=", Part("=jpart end=100\r\n", ""), JEXO_ERR_MISSING_PART_BEGIN, kPartTrigger.size() + 16},
      {"a part longer than declared", Part("=jpart begin=1 end=99\r\n", data_lines + "=jend size=100\r\n"),
       JEXO_ERR_PART_TOO_LONG, kPartTrigger.size() + 23 + data_lines.size() + 16},
      {"no name=", "=jbegin line=1 size=1\r\n" + kFile, JEXO_ERR_MISSING_NAME, 23},
      {"no size= before name=", "=jbegin line=1 name=x size=1\r\n", JEXO_ERR_MISSING_SIZE, 30},
      {"no line= before name=", "=jbegin size=1 name=x line=1\r\n", JEXO_ERR_MISSING_LINE, 30},
  };
  for (const Case& c : cases) {
    std::string out(c.room, '\x55');
    jexo_header h;
    // No row expects a stop at 99, so a call that left in_used unwritten would fail the comparison
    // below.
    size_t in_used = 99, out_used = 99;
    const int r = jexo_decode(c.input.data(), c.input.size(), out.data(), c.room, 0, &h, &in_used, &out_used);
    EXPECT_EQ(r, c.result) << c.what << ": " << jexo_result_name(r);
    // With too little room only the result code and the bound on out_used are held to, not the
    // stopping place.
    if (c.result != JEXO_ERR_OUTPUT_TOO_SMALL) {
      EXPECT_EQ(in_used, c.stops_at) << c.what;
    }
    EXPECT_LE(out_used, c.room) << c.what;
    // The errors that end one file form an unbroken run of codes, from JEXO_ERR_UNEXPECTED_END
    // down to JEXO_ERR_PART_TOO_LONG; a code added inside that run has to end a file as well.
    EXPECT_EQ(jexo_result_ends_file(r), c.result <= JEXO_ERR_UNEXPECTED_END && c.result >= JEXO_ERR_PART_TOO_LONG)
        << c.what;
  }
}

TEST(JexoDecode, FieldsVerdictsAndTheNameInTheInput) {
  const std::string whole = testenc::RandomBytes(10000, 9);
  // Part positions count from 1 and include both ends, so 4001 to 8000 is the 4000 bytes at offset
  // 4000 of the whole.
  const std::string part = testenc::EncodePart("dir/x y.bin", whole, 2, 4001, 8000);
  std::string out(part.size(), '\0');
  jexo_header h;
  size_t in_used, out_used;
  ASSERT_EQ(jexo_decode(part.data(), part.size(), out.data(), out.size(), 0, &h, &in_used, &out_used), JEXO_OK);
  EXPECT_EQ(std::string(h.name, h.name_len), "dir/x y.bin");
  // The name is a pointer into the encoded input, not a copy, so it is valid only as long as that
  // buffer is, and name_len gives its end.
  EXPECT_GE(h.name, part.data());
  EXPECT_LT(h.name, part.data() + part.size());
  EXPECT_EQ(h.size, 10000);
  EXPECT_EQ(h.part, 2);
  EXPECT_EQ(h.begin, 4001);
  EXPECT_EQ(h.end, 8000);
  EXPECT_EQ(out.substr(0, out_used), whole.substr(4000, 4000));
  EXPECT_EQ(h.decoded, 4000u);
  EXPECT_EQ(h.crc, testenc::BitwiseCrc32(whole.substr(4000, 4000)));
  EXPECT_EQ(h.pcrc32, h.crc);
  EXPECT_TRUE(h.has_pcrc32);
  EXPECT_EQ(h.crc_check, JEXO_CHECK_PASS);
  EXPECT_EQ(h.length_check, JEXO_CHECK_PASS);
  EXPECT_EQ(h.size_check, JEXO_CHECK_PASS);

  // One file whose end line is wrong in each of its values.
  const std::string bad = "=jbegin line=128 size=3 name=b\r\n" + testenc::EncodeDataLines("abcd") + "=jend size=5 crc32=0\r\n";
  ASSERT_EQ(jexo_decode(bad.data(), bad.size(), out.data(), out.size(), 0, &h, nullptr, nullptr), JEXO_OK);
  EXPECT_EQ(h.size_check, JEXO_CHECK_FAIL);
  EXPECT_EQ(h.crc_check, JEXO_CHECK_FAIL);
  EXPECT_EQ(h.length_check, JEXO_CHECK_FAIL);
  EXPECT_EQ(h.crc, testenc::BitwiseCrc32("abcd"));
  EXPECT_FALSE(h.has_pcrc32);
}

// Null pointers are refused here with a non-zero length. Line events are refused by the
// whole-buffer call, and a decoder is not made for a flag bit it does not accept.
TEST(JexoDecode, RefusesBadArguments) {
  char out[4];
  EXPECT_EQ(jexo_decode(nullptr, 5, out, 4, 0, nullptr, nullptr, nullptr), JEXO_ERR_BAD_ARGUMENT);
  EXPECT_EQ(jexo_decode("x", 1, nullptr, 4, 0, nullptr, nullptr, nullptr), JEXO_ERR_BAD_ARGUMENT);
  EXPECT_EQ(jexo_decode("x", 1, out, 4, JEXO_LINE_EVENTS, nullptr, nullptr, nullptr), JEXO_ERR_BAD_ARGUMENT);
  EXPECT_EQ(jexo_decoder_new(1u << 7), nullptr);
  EXPECT_EQ(jexo_decode_stream(nullptr, "x", 1, nullptr, out, 4, nullptr, 0), JEXO_ERR_BAD_ARGUMENT);
}

// An article body: text, an encoded file, text, the terminator, and what
// follows it on the connection.
const std::string kBody = "Subject line of the body\r\n..dot-stuffed text\r\n" + kFile + "text\r\n";
const std::string kArticle = kBody + ".\r\n";
const std::string kNext = "220 next response\r\n";

TEST(ArticleMode, TheBodyEndsAtTheTerminatorWhereverTheChunksAreCut) {
  const std::string stream = kArticle + kNext;
  const auto whole = trace::Run(stream, JEXO_ARTICLE, {});
  ASSERT_EQ(whole.size(), 3u);
  EXPECT_EQ(whole[0].code, JEXO_BEGIN);
  EXPECT_EQ(whole[1].code, JEXO_END);
  EXPECT_EQ(whole[1].bytes, kData);
  EXPECT_EQ(whole[2].code, JEXO_ARTICLE_END);
  // The whole stream was one chunk, yet the response behind the terminator was not taken.
  EXPECT_EQ(whole[2].offset, kArticle.size());
  // Two chunks, cut at every byte from the end line to behind the terminator.
  jexo_decoder* d = jexo_decoder_new(JEXO_ARTICLE);
  std::string out(stream.size(), '\0');
  // Starting 30 bytes before the body's end puts the first cuts inside the end line, as "text" and
  // its line break take only the last 6. The last cut hands over everything at once.
  for (size_t cut = kBody.size() - 30; cut <= stream.size(); ++cut) {
    jexo_decoder_reset(d, JEXO_ARTICLE);
    size_t pos = 0, given = 0;
    std::vector<int> events;
    for (int calls = 0; calls < 20; ++calls) {
      // An event can return before the first chunk is used up, so its remainder is offered again
      // until the cut is reached; only then does the second chunk follow.
      const size_t end = pos < cut ? cut : stream.size();
      size_t used, written;
      // JEXO_FINISH is never passed, so the terminator itself must end the body. Any unexpected
      // code, a request for room included, lands in the events and fails the comparison.
      const int r = jexo_decode_stream(d, stream.data() + pos, end - pos, &used, out.data() + given, out.size() - given,
                                       &written, 0);
      pos += used;
      given += written;
      if (r == JEXO_NEED_INPUT) continue;
      events.push_back(r);
      if (r == JEXO_ARTICLE_END) break;
    }
    EXPECT_EQ(events, (std::vector<int>{JEXO_BEGIN, JEXO_END, JEXO_ARTICLE_END})) << "cut at " << cut;
    EXPECT_EQ(pos, kArticle.size()) << "cut at " << cut;
    EXPECT_EQ(jexo_decoder_offset(d), kArticle.size()) << "cut at " << cut;
    EXPECT_EQ(out.substr(0, given), kData) << "cut at " << cut;
    // Nothing more is taken until the decoder is reset.
    size_t used, written;
    // The caller can therefore hand the untouched bytes to whatever reads the next response.
    EXPECT_EQ(jexo_decode_stream(d, kNext.data(), kNext.size(), &used, out.data(), 1, &written, 0), JEXO_ARTICLE_END);
    EXPECT_EQ(used, 0u);
  }
  jexo_decoder_free(d);
}

TEST(ArticleMode, ADotLineThatIsNotTheTerminator) {
  const std::string trigger = "=jbegin line=128 size=5 name=d\r\n";
  struct Row {
    const char* what;
    std::string data_lines;
    std::string bytes;
  };
  // Decoding subtracts 42, so a dot (46) gives 4 and an asterisk (42) gives 0. The zero bytes are
  // why the expected strings are built with explicit lengths.
  const std::vector<Row> rows = {
      // A doubled dot is one dot, decoded as data (to 04 hex).
      {"a doubled dot", "..\r\n", "\x04"},
      // A dot behind other characters of its line.
      {"a dot behind text", "*.\r\n", std::string("\0\x04", 2)},
      // A read of a longer line that starts with ".\r\n" does not start a line.
      {"a dot starting a later read of a long line", std::string(4096, '*') + ".\r\n",
       std::string(4096, '\0') + "\x04"},
  };
  for (const Row& row : rows) {
    const std::string body = trigger + row.data_lines + "=jend size=" + std::to_string(row.bytes.size()) + "\r\n.\r\n";
    // Chunks of 1 to 7 bytes and rooms of 0 to 5 make the dots fall on varying cuts, repeatably
    // because the seed is fixed.
    const auto events = trace::Run(body, JEXO_ARTICLE, {7, 5, 1});
    ASSERT_EQ(events.size(), 3u) << row.what;
    EXPECT_EQ(events[1].code, JEXO_END) << row.what;
    EXPECT_EQ(events[1].bytes, row.bytes) << row.what;
    EXPECT_EQ(events[1].size_check, JEXO_CHECK_PASS) << row.what;
    EXPECT_EQ(events[2].code, JEXO_ARTICLE_END) << row.what;
  }
  // The terminator inside an encoded file ends the file and then the body.
  const auto cut_short = trace::Run(trigger + "abc\r\n.\r\nmore\r\n", JEXO_ARTICLE, {});
  ASSERT_EQ(cut_short.size(), 3u);
  EXPECT_EQ(cut_short[1].code, JEXO_ERR_UNEXPECTED_END);
  EXPECT_EQ(cut_short[2].code, JEXO_ARTICLE_END);
  // The 5 bytes of the "abc" line and the 3 of the terminator; "more" is not taken.
  EXPECT_EQ(cut_short[2].offset, trigger.size() + 8);
  // Without article mode the same line is data.
  const auto plain = trace::Run(trigger + ".\r\n=jend size=1\r\n", 0, {});
  // The third event is the one that ended the run, as no terminator is recognised here.
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[1].code, JEXO_END);
  EXPECT_EQ(plain[1].bytes, "\x04");
}

}  // namespace
