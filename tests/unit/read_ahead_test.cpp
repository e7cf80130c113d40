// The reader stage against the line reader's own reads: the same file read
// through both, the one read ahead in blocks of the stage, the other in the
// reader's blocks, gives the same reads in the same pieces, however the
// reads and the views of the unread bytes mix, around the ends of the
// stage's blocks and the end of the input; and a reader that goes mid-file
// stops its thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/read_ahead.h"
#include "common/read_line.h"
#include "platform/file.h"
#include "support/harness.h"

namespace {

constexpr int64_t kNever = INT64_MAX;

// Lines of every kind: short and long (more than a read takes), CR LF and
// LF alone, NULs and lone CRs inside; then, at each end of a stage's block,
// a case of its own written over the bytes there.
std::string Content(size_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string c;
  c.reserve(size + 40000);
  const char kOdd[] = {'=', '.', '\r', '\0'};
  while (c.size() < size) {
    size_t len = gen() % 16 == 0 ? gen() % 20000 : gen() % 140;
    for (size_t i = 0; i < len; ++i) c += gen() % 60 == 0 ? kOdd[gen() % 4] : static_cast<char>('a' + gen() % 26);
    c += gen() % 8 == 0 ? "\n" : "\r\n";
  }
  c.resize(size);
  // Around the block ends: CR | LF, LF as a block's last byte, a line of
  // 20000 bytes across, NUL CR | LF, LF as the next block's first byte.
  const struct {
    std::string text;
    size_t before_end;
  } kAcross[] = {{"x\r\n", 2}, {"yy\nz", 3}, {std::string(20000, 'q'), 10000}, {std::string("n\0\r\n", 4), 3}, {"w\nv", 1}};
  for (size_t k = 1; k * kReadAheadSlotData + 20000 < size; ++k) {
    const auto& a = kAcross[(k - 1) % 5];
    std::memcpy(&c[k * kReadAheadSlotData - a.before_end], a.text.data(), a.text.size());
  }
  return c;
}

// A line reader over a file of its own, read ahead or not.
struct Reader {
  Reader(const std::string& path, int64_t read_ahead_from) : file(FileOpen(path.c_str(), "rb")) {
    LineReaderInit(&r, file.get(), read_ahead_from);
  }
  FileHandle file;
  LineReader r;
};

// The two readers side by side, step by step with the same random steps:
// ReadRaw, the decoder's ReadCutInline, ReadLine's copy, and whole lines
// taken from the views of the unread bytes, as far as both views reach.
void ExpectSameReads(const std::string& content, uint32_t seed) {
  harness::ScratchDir dir;
  const std::string path = dir.path + "/in";
  harness::WriteFile(path, content);
  Reader plain(path, kNever), ahead(path, 0);
  ASSERT_NE(plain.file, nullptr);
  std::mt19937 gen(seed);
  const size_t kLimits[] = {1, 2, 128, 999, 4096, kLineReaderMaxRead};
  std::vector<char> out_p(kLineReaderMaxRead + 1), out_a(kLineReaderMaxRead + 1);
  size_t at = 0;  // bytes read so far
  for (size_t step = 0;; ++step) {
    const size_t limit = gen() % 3 == 0 ? 1 + gen() % kLineReaderMaxRead : kLimits[gen() % 6];
    SCOPED_TRACE("step " + std::to_string(step) + " at byte " + std::to_string(at) + " limit " + std::to_string(limit));
    const auto how = gen() % 4;
    if (how == 3) {
      size_t len_p, len_a;
      const char* vp = LineReaderUnread(&plain.r, &len_p);
      const char* va = LineReaderUnread(&ahead.r, &len_a);
      const std::string_view both(vp, std::min(len_p, len_a));
      ASSERT_EQ(both, std::string_view(va, both.size()));
      // Whole lines of at most `limit` bytes, as the decoder takes them.
      size_t take = 0;
      for (int lines = 0; lines < 50; ++lines) {
        const size_t lf = both.find('\n', take);
        if (lf == std::string_view::npos || lf + 1 - take > limit) break;
        take = lf + 1;
      }
      LineReaderSkip(&plain.r, take);
      LineReaderSkip(&ahead.r, take);
      at += take;
      continue;
    }
    const char *tp = nullptr, *ta = nullptr;
    long gp, ga;
    if (how == 0) {
      gp = ReadRaw(&plain.r, limit, &tp);
      ga = ReadRaw(&ahead.r, limit, &ta);
    } else if (how == 1) {
      size_t cp = 0, ca = 0;
      gp = ReadCutInline(&plain.r, limit, &tp, &cp);
      ga = ReadCutInline(&ahead.r, limit, &ta, &ca);
      ASSERT_EQ(cp, ca);
    } else {
      gp = ReadLine(&plain.r, out_p.data(), static_cast<int>(limit + 1));
      ga = ReadLine(&ahead.r, out_a.data(), static_cast<int>(limit + 1));
      tp = out_p.data();
      ta = out_a.data();
    }
    ASSERT_EQ(gp, ga);
    if (gp < 0) break;
    ASSERT_EQ(std::string_view(tp, static_cast<size_t>(gp)), std::string_view(ta, static_cast<size_t>(ga)));
    if (how != 2) at += static_cast<size_t>(gp);
  }
  EXPECT_EQ(plain.r.error, 0);
  EXPECT_EQ(ahead.r.error, 0);
  EXPECT_TRUE(ahead.r.ahead != nullptr);  // the stage did read it
}

// Inputs that end mid-block after a line without a line feed, exactly at a
// block's end (the last block the thread reads is empty), one byte behind
// it, and one within the first block; and one over the whole ring and more.
TEST(ReadAhead, SameReadsAsTheLineReaderAcrossBlockEnds) {
  const struct {
    size_t size;
    uint32_t seed;
  } kCases[] = {{3 * kReadAheadSlotData + 54321, 1},
                {5 * kReadAheadSlotData, 2},
                {2 * kReadAheadSlotData + 1, 3},
                {kReadAheadSlotData / 2, 4},
                {(kReadAheadSlots + 3) * kReadAheadSlotData + 777, 5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    std::string content = Content(c.size, c.seed);
    if (c.seed == 1) content += "last line without a line end";
    ExpectSameReads(content, c.seed);
  }
}

// The reader goes while its thread is at work or waits for a block to be
// given back: before any read (no thread yet), after a few reads, with the
// ring full behind a reader that reads no more, and set up again on
// another file while its thread runs. Each stops its thread (a hang or a
// use after the free would show); a reader set up again reads the new file.
TEST(ReadAhead, ReaderThatGoesMidFileStopsItsThread) {
  harness::ScratchDir dir;
  const std::string path = dir.path + "/in";
  const std::string content = Content((kReadAheadSlots + 4) * kReadAheadSlotData, 9);
  harness::WriteFile(path, content);
  for (int reads : {0, 1, 300, 3000}) {
    SCOPED_TRACE("reads " + std::to_string(reads));
    Reader in(path, 0);
    const char* text;
    for (int i = 0; i < reads; ++i) ASSERT_GE(ReadRaw(&in.r, kLineReaderMaxRead, &text), 0);
    EXPECT_EQ(in.r.ahead != nullptr, reads > 0);
  }
  {
    Reader in(path, 0);
    const char* text;
    ASSERT_GE(ReadRaw(&in.r, 10, &text), 0);
    const std::string other_path = dir.path + "/other";
    harness::WriteFile(other_path, "one\ntwo");
    FileHandle other(FileOpen(other_path.c_str(), "rb"));
    LineReaderInit(&in.r, other.get(), 0);
    char line[16];
    EXPECT_EQ(ReadLine(&in.r, line, 16), 3);
    EXPECT_STREQ(line, "one");
    EXPECT_EQ(ReadLine(&in.r, line, 16), 3);
    EXPECT_STREQ(line, "two");
    EXPECT_EQ(ReadLine(&in.r, line, 16), -1);
  }
}

// Only a regular file of the size given is read ahead; standard input never.
TEST(ReadAhead, OnlyRegularFilesFromTheSizeGiven) {
  harness::ScratchDir dir;
  const std::string path = dir.path + "/in";
  harness::WriteFile(path, "a\nb\n");
  const char* text;
  for (int64_t from : {int64_t{0}, int64_t{4}, int64_t{5}, kNever}) {
    Reader in(path, from);
    ASSERT_GE(ReadRaw(&in.r, 100, &text), 0);
    EXPECT_EQ(in.r.ahead != nullptr, from <= 4) << from;
  }
  EXPECT_EQ(FileRegularLength(FileHandle(FileOpen(path.c_str(), "rb")).get()), 4);
  FileHandle in(FileOpenStandardInput());
  if (in) {
    EXPECT_EQ(FileRegularLength(in.get()), -1);
  }
}

}  // namespace
