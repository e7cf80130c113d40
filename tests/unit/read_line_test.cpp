#include "common/read_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/harness.h"
#include "support/line_model.h"

namespace {

// A line reader over `content`, written to a file of its own scratch directory.
struct ReaderOver {
  explicit ReaderOver(const std::string& content) {
    harness::WriteFile(path, content);
    file.reset(FileOpen(path.c_str(), "rb"));
    LineReaderInit(&reader, file.get());
  }
  harness::ScratchDir dir;
  std::string path = dir.path + "/in";
  FileHandle file;
  LineReader reader;
};

// Every read of `content` with a buffer of n bytes, as the texts after the cuts.
std::vector<std::string> ReadAll(const std::string& content, int n) {
  ReaderOver in(content);
  EXPECT_NE(in.file, nullptr);
  LineReader& r = in.reader;
  std::vector<char> buf(static_cast<size_t>(n));
  std::vector<std::string> lines;
  int len;
  while ((len = ReadLine(&r, buf.data(), n)) >= 0) {
    EXPECT_EQ(static_cast<size_t>(len), std::strlen(buf.data()));
    lines.emplace_back(buf.data(), static_cast<size_t>(len));
  }
  return lines;
}

using V = std::vector<std::string>;

TEST(ReadLine, CutsAtLastLineFeedThenLastCarriageReturn) {
  EXPECT_EQ(ReadAll("ab\r\ncd\n\r\nlast", 100), (V{"ab", "cd", "", "last"}));
  // An earlier CR stays when the read ends in CR LF.
  EXPECT_EQ(ReadAll("a\rb\r\n", 100), (V{"a\rb"}));
  // A read ending in LF alone, or in nothing, loses the text from its last CR.
  EXPECT_EQ(ReadAll("a\rb\nx\ry", 100), (V{"a", "x"}));
  // A lone CR does not end a line.
  EXPECT_EQ(ReadAll("a\rb\rc\r\n", 100), (V{"a\rb\rc"}));
  EXPECT_EQ(ReadAll("", 100), V{});
  EXPECT_EQ(ReadAll("\n", 100), V{""});
}

TEST(ReadLine, NulEndsTheTextBeforeTheCuts) {
  EXPECT_EQ(ReadAll(std::string("ab\rc\0d\r\n", 8), 100), V{"ab"});
  EXPECT_EQ(ReadAll(std::string("xy\0\r\nz\n", 7), 100), (V{"xy", "z"}));
}

TEST(ReadLine, LongLinesComeInPiecesOfNMinusOne) {
  std::string line(5000, 'q');
  V got = ReadAll(line + "\r\n", 4097);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::string(4096, 'q'));
  EXPECT_EQ(got[1], std::string(904, 'q'));
  // A piece that holds only the line end is an empty line.
  got = ReadAll(std::string(999, 'z') + "\n" + std::string(999, 'y') + "\r\n", 1000);
  EXPECT_EQ(got, (V{std::string(999, 'z'), "", std::string(999, 'y'), ""}));
  // A piece cut between CR and LF loses its trailing CR; the LF alone follows.
  got = ReadAll(std::string(6, 'k') + "\r\n", 9);
  EXPECT_EQ(got, (V{std::string(6, 'k')}));
  got = ReadAll(std::string(7, 'k') + "\r\n", 9);
  EXPECT_EQ(got, (V{std::string(7, 'k'), ""}));
  got = ReadAll(std::string(8, 'k') + "\r\n", 9);
  EXPECT_EQ(got, (V{std::string(8, 'k'), ""}));
  got = ReadAll(std::string(7, 'k') + "\r\r\n", 9);
  EXPECT_EQ(got, (V{std::string(7, 'k'), ""}));
}

TEST(ReadLine, LinesAcrossTheReadersBlockBoundary) {
  // Lines that straddle the reader's own block reads come back whole.
  std::string content;
  V expected;
  for (int i = 0; i < 3000; ++i) {
    std::string l(static_cast<size_t>((i * 37) % 211), static_cast<char>('a' + i % 26));
    content += l + "\r\n";
    expected.push_back(l);
  }
  EXPECT_EQ(ReadAll(content, 8192), expected);
}

// The view that ReadRaw hands out, the decoder's read with its cut length,
// and the copy that ReadLine makes, mixed on one reader as the scan and the decoder share one, against the model: lines
// of every length around the limits, NUL, CR and LF anywhere, and reads
// crossing the reader's block ends again and again.
TEST(ReadLine, ViewAndCopyAgreeWithTheModelAcrossBlockEnds) {
  std::mt19937 gen(7);
  std::string content;
  const char kBytes[] = {'a', 'b', '=', '.', '\r', '\0'};
  while (content.size() < 3 * kLineReaderBlock + 5000) {
    size_t len = gen() % 4 == 0 ? gen() % 9000 : gen() % 140;
    for (size_t i = 0; i < len; ++i) content += gen() % 50 == 0 ? kBytes[2 + gen() % 4] : kBytes[gen() % 2];
    content += gen() % 8 == 0 ? "\n" : "\r\n";
  }
  content += "last line without a line end";

  ReaderOver in(content);
  ASSERT_NE(in.file, nullptr);
  LineReader& r = in.reader;
  model::Lines m{content};
  const size_t kLimits[] = {1, 2, 999, 4096, kLineReaderMaxRead};
  std::vector<char> out(kLineReaderMaxRead + 1);
  for (size_t reads = 0;; ++reads) {
    size_t limit = gen() % 3 == 0 ? 1 + gen() % kLineReaderMaxRead : kLimits[gen() % 5];
    std::string_view want;
    bool more = model::NextRead(&m, limit, &want);
    SCOPED_TRACE("read " + std::to_string(reads) + " limit " + std::to_string(limit));
    const auto how = gen() % 3;
    if (how == 0) {
      const char* text;
      long got = ReadRaw(&r, limit, &text);
      ASSERT_EQ(got >= 0, more);
      if (!more) break;
      ASSERT_EQ(std::string_view(text, static_cast<size_t>(got)), want);
      ASSERT_EQ(CutLength(text, static_cast<size_t>(got)), model::Cut(want).size());
    } else if (how == 1) {
      // The decoder's read: the view and the length after the cuts at once.
      const char* text;
      size_t cut = 0;
      long got = ReadCutInline(&r, limit, &text, &cut);
      ASSERT_EQ(got >= 0, more);
      if (!more) break;
      ASSERT_EQ(std::string_view(text, static_cast<size_t>(got)), want);
      ASSERT_EQ(cut, model::Cut(want).size());
    } else {
      int got = ReadLine(&r, out.data(), static_cast<int>(limit + 1));
      ASSERT_EQ(got >= 0, more);
      if (!more) break;
      ASSERT_EQ(std::string_view(out.data(), static_cast<size_t>(got)), model::Cut(want));
      ASSERT_EQ(out[static_cast<size_t>(got)], '\0');
    }
  }
  EXPECT_EQ(r.error, 0);
}

}  // namespace
