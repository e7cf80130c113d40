#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/run_state.h"
#include "parts/add_part.h"
#include "parts/list_line.h"
#include "parts/part_info.h"
#include "support/harness.h"
#include "support/line_model.h"

namespace {

struct Outcome {
  int result;
  std::string printed;
  harness::Files files;  // the directory afterwards, as the run's end leaves it
  int errors;
  harness::Files at_return;  // the directory when AddPart returned
};

// Messages name the files by their paths; the tests name them F.DEC, F.DES.
std::string Unrooted(std::string printed, const std::string& dir) {
  for (size_t at; (at = printed.find(dir + "/")) != std::string::npos;) printed.erase(at, dir.size() + 1);
  return printed;
}

// Runs AddPart on a NAME.DEC holding `list` (absent when list is nullptr),
// then the end of the run, which writes the list.
Outcome Add(const char* list, int64_t first, int64_t last, const harness::Files& extra = {}, int debug = 0) {
  harness::ScratchDir dir;
  if (list) harness::WriteFile(dir.path + "/F.DEC", list);
  harness::Populate(dir.path, extra);
  RunState run;
  run.DebugMode = debug;
  std::string info = dir.path + "/F.DEC";
  testing::internal::CaptureStdout();
  int r = AddPart(run, info.c_str(), first, last);
  WritePartLists(run);
  harness::Files at_return = harness::Snapshot(dir.path);
  RemoveSparePartFiles(run);
  std::string printed = Unrooted(testing::internal::GetCapturedStdout(), dir.path);
  return {r, printed, harness::Snapshot(dir.path), run.ErrorCount, at_return};
}

TEST(AddPart, WorkedExamples) {
  struct Case {
    const char* before;
    int64_t first, last;
    const char* after;  // nullptr: the list is empty now
    int result;
  } cases[] = {
      {"1,1000\r\n", 1, 400, "401,1000\r\n", 1},
      {"401,1000\r\n", 601, 800, "401,600\r\n801,1000\r\n", 2},
      {"401,600\r\n801,1000\r\n", 401, 600, "801,1000\r\n", 1},
      {"801,1000\r\n", 801, 1000, nullptr, 0},
      {"401,1000\r\n", 1, 400, "401,1000\r\n", 1},
      {"1,1000\r\n", 601, 800, "1,600\r\n801,1000\r\n", 2},
      {"1,600\r\n801,1000\r\n", 1, 400, "401,600\r\n801,1000\r\n", 2},
      {"1,300\r\n501,1000\r\n", 201, 700, "1,200\r\n701,1000\r\n", 2},
      {"1,100\r\n201,300\r\n401,1000\r\n", 1, 450, "451,1000\r\n", 1},
      {"801,1000\r\n", 801, 1200, nullptr, 0},
      // A zero-length part splits the range that strictly holds B.
      {"1,1000\r\n", 500, 499, "1,499\r\n500,1000\r\n", 2},
      // A part that ends before it begins takes nothing off the list either.
      {"7,99\r\n", 18, 0, "7,17\r\n18,99\r\n", 2},
      {"5,10\r\n", 5, 2, "5,10\r\n", 1},
      {"1,99\r\n", 1, -10, "1,99\r\n", 1},
      // A part inside bytes that arrived earlier changes nothing.
      {"1,100\r\n901,1000\r\n", 300, 400, "1,100\r\n901,1000\r\n", 2},
      // Blanks before the numbers and before the comma; a kept line is written anew.
      {"  401 ,1000 junk\r\n", 1, 400, "401,1000\r\n", 1},
      // Copy mode copies the rest as read, blanks and bad lines included.
      {"401,600\r\n 801 ,1000\r\nxyz\r\n\r\n", 401, 600, " 801 ,1000\r\nxyz\r\n\r\n", 3},
      // A last line without CR LF is read like any other.
      {"1,10\r\n20,30", 1, 5, "6,10\r\n20,30\r\n", 2},
      // Positions at the ends of the 32-bit range are positions like any other.
      {"-2147483648,2147483647\r\n", -2147483648, 0, "1,2147483647\r\n", 1},
      {"1,2147483647\r\n", 5, 2147483647, "1,4\r\n", 1},
      // Files of 2 GiB and more: positions beyond 2^31 and 2^32 keep their values.
      {"1,3000000000\r\n", 2147483649, 2147484648, "1,2147483648\r\n2147484649,3000000000\r\n", 2},
      {"1,4294967296\r\n4294968297,6000000000\r\n", 4294967297, 4294968296,
       "1,4294967296\r\n4294968297,6000000000\r\n", 2},
      {"4294967297,6000000000\r\n", 4294967297, 6000000000, nullptr, 0},
      // The ends of the 64-bit range: B-1 and E+1 are formed only where they fit.
      {"-9223372036854775808,9223372036854775807\r\n", INT64_MIN, 0, "1,9223372036854775807\r\n", 1},
      {"1,9223372036854775807\r\n", 5, INT64_MAX, "1,4\r\n", 1},
      {"1,99999999999999999999\r\n", 1, 10, "11,9223372036854775807\r\n", 1},
  };
  for (const auto& c : cases) {
    Outcome o = Add(c.before, c.first, c.last);
    SCOPED_TRACE(std::string(c.before) + " " + std::to_string(c.first) + ".." + std::to_string(c.last));
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.printed, "");
    EXPECT_EQ(o.errors, 0);
    // An emptied list is never put in place: the caller removes the old one
    // after the final move.
    EXPECT_EQ(o.files, (harness::Files{{"F.DEC", c.after ? c.after : c.before}}));
    // Until the run's end, F.DES holds the old list where the file system
    // swapped the two.
    if (c.after && o.at_return.count("F.DES")) {
      EXPECT_EQ(o.at_return["F.DES"], c.before);
    }
  }
}

TEST(AddPart, CopyModeDecidesWhetherABadLineIsParsed) {
  // The part 401..600 meets its exact range first and copies the bad line...
  Outcome copied = Add("401,600\r\nletters\r\n", 401, 600);
  EXPECT_EQ(copied.result, 1);
  EXPECT_EQ(copied.files, (harness::Files{{"F.DEC", "letters\r\n"}}));
  // ...while 301..600 leaves copy mode off and parses it.
  Outcome parsed = Add("401,600\r\nletters\r\n", 301, 600);
  EXPECT_EQ(parsed.result, kAddPartCorruptPosition);
  EXPECT_EQ(parsed.printed, "Corrupt part-info file (letters)\r\n");
  EXPECT_EQ(parsed.errors, 1);
  // The old list stays; the partial new one is left behind, closed.
  EXPECT_EQ(parsed.files, (harness::Files{{"F.DEC", "401,600\r\nletters\r\n"}, {"F.DES", ""}}));
}

TEST(AddPart, CorruptLinesOutsideCopyMode) {
  struct Case {
    const char* list;
    int result;
    const char* printed;
    const char* partial;
  } cases[] = {
      {"1,100\r\n0,5\r\n", kAddPartCorruptPosition, "Corrupt part-info file (0,5)\r\n", "1,100\r\n"},
      {"1,100\r\n\r\n", kAddPartCorruptPosition, "Corrupt part-info file ()\r\n", "1,100\r\n"},
      {"1,100\r\n200 300\r\n", kAddPartCorruptNoComma, "Corrupt part-info file (200 300)\r\n", "1,100\r\n"},
  };
  for (const auto& c : cases) {
    Outcome o = Add(c.list, 500, 600);
    EXPECT_EQ(o.result, c.result) << c.list;
    EXPECT_EQ(o.printed, c.printed);
    EXPECT_EQ(o.errors, 1);
    EXPECT_EQ(o.files, (harness::Files{{"F.DEC", c.list}, {"F.DES", c.partial}}));
  }
}

TEST(AddPart, LongLinesArriveInPiecesOf999Bytes) {
  // 999 bytes, then the line end as a piece of its own: an empty line, which
  // is corrupt when parsed...
  std::string padded = "1,5" + std::string(996, ' ') + "\r\n";
  Outcome parsed = Add(padded.c_str(), 100, 200);
  EXPECT_EQ(parsed.result, kAddPartCorruptPosition);
  EXPECT_EQ(parsed.printed, "Corrupt part-info file ()\r\n");
  EXPECT_EQ(parsed.files["F.DES"], "1,5\r\n");
  // ...and copied as a bare CR LF in copy mode.
  std::string digits = "5," + std::string(997, '9') + "\r\n";
  Outcome copied = Add(digits.c_str(), 1, 2);
  EXPECT_EQ(copied.result, 2);
  EXPECT_EQ(copied.files, (harness::Files{{"F.DEC", "5,9223372036854775807\r\n\r\n"}}));
}

TEST(AddPart, FinishedMissingAndUncreatableFiles) {
  Outcome finished = Add("", 1, 10);
  EXPECT_EQ(finished.result, kAddPartFinished);
  EXPECT_EQ(finished.printed, "");
  EXPECT_EQ(finished.errors, 0);
  EXPECT_EQ(finished.files, (harness::Files{{"F.DEC", ""}}));

  Outcome missing = Add(nullptr, 1, 10);
  EXPECT_EQ(missing.result, kAddPartNoInfoFile);
  EXPECT_EQ(missing.printed, "AddPart:  Part Info File not found (F.DEC)\r\n");
  EXPECT_EQ(missing.errors, 1);

  Outcome blocked = Add("1,10\r\n", 1, 5, {{"F.DES/", ""}});
  EXPECT_EQ(blocked.result, kAddPartNoTempFile);
  EXPECT_EQ(blocked.printed, "AddPart: Cannot create temporary part file (F.DES) [reason: 21]\r\n");
  EXPECT_EQ(blocked.files, (harness::Files{{"F.DEC", "1,10\r\n"}, {"F.DES/", ""}}));

  // A stale F.DES, longer than the new list, is rewritten and cut.
  Outcome stale = Add("1,10\r\n", 1, 5, {{"F.DES", "garbage\r\n"}});
  EXPECT_EQ(stale.result, 1);
  EXPECT_EQ(stale.files, (harness::Files{{"F.DEC", "6,10\r\n"}}));
}

// The F.DES that a part leaves holding the old list is rewritten by the next
// part and removed at the end of the run; a failure there is reported and
// counted, one that finds it gone is none.
TEST(AddPart, SparePartFileReusedAndRemovedAtTheEnd) {
  harness::ScratchDir dir;
  const std::string info = dir.path + "/F.DEC", temp = dir.path + "/F.DES";
  harness::WriteFile(info, "1,100000\r\n");
  RunState run;
  testing::internal::CaptureStdout();
  const struct {
    int64_t first, last;
    const char* after;
  } parts[] = {{1, 400, "401,100000\r\n"}, {601, 800, "401,600\r\n801,100000\r\n"}, {401, 600, "801,100000\r\n"},
               {801, 99999, "100000,100000\r\n"}};
  std::string before = "1,100000\r\n";
  for (const auto& p : parts) {
    EXPECT_GT(AddPart(run, info.c_str(), p.first, p.last), 0);
    WritePartLists(run);
    EXPECT_EQ(harness::ReadFile(info), p.after);
    if (std::filesystem::exists(temp)) {
      EXPECT_EQ(harness::ReadFile(temp), before);
    }
    EXPECT_EQ(run.SparePartFiles.count(temp), 1u);
    before = p.after;
  }
  RemoveSparePartFiles(run);
  EXPECT_EQ(harness::Snapshot(dir.path), (harness::Files{{"F.DEC", "100000,100000\r\n"}}));

  // Gone already: nothing to say.
  run.SparePartFiles.insert(temp);
  RemoveSparePartFiles(run);
  // A name that cannot be removed: reported and counted.
  harness::Populate(dir.path, {{"F.DES/x", ""}});
  run.SparePartFiles.insert(temp);
  RemoveSparePartFiles(run);
  EXPECT_EQ(Unrooted(testing::internal::GetCapturedStdout(), dir.path),
            "AddPart: Cannot remove temporary part file (F.DES) [reason: 21]\r\n");
  EXPECT_EQ(run.ErrorCount, 1);
  EXPECT_TRUE(run.SparePartFiles.empty());
}

TEST(AddPart, DebugMessages) {
  Outcome o = Add("1,10\r\n", 1, 10, {}, 1);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.printed, "AddPart (F.DEC) [1 - 10]\r\nAddPart: removing F.DEC\r\n");
  EXPECT_EQ(o.files, (harness::Files{{"F.DEC", "1,10\r\n"}}));
}

// One line at a time: what the reader makes of each form a line can take.
TEST(ListLine, ReadsEachFormOfLine) {
  struct Case {
    std::string line;  // one read, its line end included
    int verdict;
    int64_t first, last;
    bool plain;
  } cases[] = {
      {"401,1000\r\n", kListLineRange, 401, 1000, true},
      {"6000000000,6000000001\r\n", kListLineRange, 6000000000, 6000000001, true},
      {"5,9", kListLineRange, 5, 9, true},  // the last line, without a line end
      {"5,9\n", kListLineRange, 5, 9, true},
      // Read by the conversion, and written anew if kept.
      {"  401 ,1000 junk\r\n", kListLineRange, 401, 1000, false},
      {"+7,12\r\n", kListLineRange, 7, 12, false},
      {"007,30\r\n", kListLineRange, 7, 30, false},
      {"-4,6\r\n", kListLineRange, -4, 6, false},
      {"1,99999999999999999999\r\n", kListLineRange, 1, INT64_MAX, false},
      {"3,4\r5\r\n", kListLineRange, 3, 4, false},
      {std::string("8,9\0,12\r\n", 9), kListLineRange, 8, 9, true},  // the text ends at the NUL
      // Corrupt lines.
      {"0,5\r\n", kListLineNoFirst, 0, 0, false},
      {"\r\n", kListLineNoFirst, 0, 0, false},
      {"letters\r\n", kListLineNoFirst, 0, 0, false},
      {"x1,2\r\n", kListLineNoFirst, 0, 0, false},
      {"200 300\r\n", kListLineNoComma, 0, 0, false},
      {std::string("6\0,7\r\n", 6), kListLineNoComma, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line));
    size_t at = 0;
    ListLine l;
    ASSERT_TRUE(NextListLine(c.line, &at, &l));
    EXPECT_EQ(at, c.line.size());
    EXPECT_FALSE(NextListLine(c.line, &at, &l));
    ListRange r;
    ASSERT_EQ(ReadListLine(l, &r), c.verdict);
    if (c.verdict != kListLineRange) continue;
    EXPECT_EQ(r.first, c.first);
    EXPECT_EQ(r.last, c.last);
    EXPECT_EQ(r.plain, c.plain);
  }
}

// A list is read through each line feed, in reads of at most 999 bytes.
TEST(ListLine, SplitsAListIntoReads) {
  const std::string list = "1,5\r\n7,9\n" + std::string(1000, '7') + "\r\n12,13";
  std::vector<std::string> reads;
  size_t at = 0;
  for (ListLine l; NextListLine(list, &at, &l);) reads.emplace_back(l.raw, l.len);
  EXPECT_EQ(reads, (std::vector<std::string>{"1,5", "7,9", std::string(999, '7'), "7", "12,13"}));
}

TEST(PartInfo, CreatedWithTheWholeRange) {
  harness::ScratchDir dir;
  std::string info = dir.path + "/X.DEC";
  harness::WriteFile(info, "old contents\r\n");
  RunState run;
  ASSERT_EQ(CreatePartInfo(run, info.c_str(), 1000), 0);
  RemoveSparePartFiles(run);
  EXPECT_EQ(harness::Snapshot(dir.path), (harness::Files{{"X.DEC", "1,1000\r\n"}}));
  int64_t length = -1;
  EXPECT_EQ(MeasurePartInfo(run, info.c_str(), &length), 0);
  EXPECT_EQ(length, 8);
  ASSERT_EQ(CreatePartInfo(run, info.c_str(), 6000000000), 0);
  EXPECT_EQ(harness::ReadFile(info), "1,6000000000\r\n");
  EXPECT_EQ(MeasurePartInfo(run, (dir.path + "/none").c_str(), &length), ENOENT);
}

// The update as the table states it, line by line through the C library:
// reads of 999 bytes, strtol, "%ld,%ld\r\n". Returns the result and the new
// list; -3 and -4 give the lines written before the corrupt one.
std::pair<int, std::string> ModelUpdate(const std::string& list, int64_t B, int64_t E) {
  if (E < B) E = B - 1;
  model::Lines m{list};
  std::string_view raw, out_text;
  std::string out;
  int count = 0;
  bool copy = false;
  auto range = [&](long a, long b) {
    char line[48];
    out.append(line, static_cast<size_t>(std::snprintf(line, sizeof line, "%ld,%ld\r\n", a, b)));
    ++count;
  };
  while (model::NextRead(&m, 999, &raw)) {
    std::string text(model::Cut(raw));
    if (copy) {
      out += text + "\r\n";
      ++count;
      continue;
    }
    long a = std::strtol(text.c_str(), nullptr, 10);
    size_t comma = text.find(',');
    if (a == 0) return {-3, out};
    if (comma == std::string::npos) return {-4, out};
    long b = std::strtol(text.c_str() + comma + 1, nullptr, 10);
    if (a < B) {
      if (b < B) range(a, b);
      else if (b <= E) range(a, B - 1);
      else range(a, B - 1), range(E + 1, b);
    } else if (a == B) {
      if (E == b) copy = true;
      else if (E < b) range(E + 1, b), copy = true;
    } else if (E < a) {
      range(a, b), copy = true;
    } else if (E < b) {
      range(E + 1, b), copy = true;
    }
  }
  return {count, count == 0 ? list : out};
}

// Lists in the form the program writes and in every other form a line can
// take (blanks, signs, leading zeros, LF alone, a CR or NUL inside, text
// behind the numbers, long lines, no line end at the last), against the
// model: the fast reading of plain lines must change nothing.
TEST(AddPart, AgreesWithTheTableOnListsOfEveryForm) {
  std::mt19937 gen(11);
  const char* kOdd[] = {" 5,9", "+7,12", "007,30", "12 ,40", "9,-3", "4,5x", "3,4\r5", "x1,2",
                        "", "6", "8,0010", "0,5", "1,99999999999999999999", "-4,6"};
  for (int round = 0; round < 400; ++round) {
    std::string list;
    int64_t at = 1 + gen() % 50;
    for (int k = 0, n = 1 + static_cast<int>(gen() % 12); k < n; ++k) {
      if (gen() % 5 == 0) {
        list += kOdd[gen() % (sizeof kOdd / sizeof *kOdd)];
      } else if (gen() % 40 == 0) {
        list += std::string(1000 + gen() % 1200, '7');
      } else {
        int64_t b = at + static_cast<int64_t>(gen() % 40);
        list += std::to_string(at) + "," + std::to_string(b);
        at = b + 2 + static_cast<int64_t>(gen() % 30);
      }
      list += gen() % 6 == 0 ? "\n" : "\r\n";
    }
    if (gen() % 4 == 0) list.resize(list.size() - (list.back() == '\n' ? 1 : 0));
    int64_t B = 1 + static_cast<int64_t>(gen() % static_cast<uint32_t>(at + 10));
    int64_t E = B + static_cast<int64_t>(gen() % 60) - 5;
    SCOPED_TRACE(testing::PrintToString(list) + " part " + std::to_string(B) + ".." + std::to_string(E));
    auto [result, new_list] = ModelUpdate(list, B, E);
    Outcome o = Add(list.c_str(), B, E);
    ASSERT_EQ(o.result, result);
    // After a corrupt line the lines written before it stay in F.DES.
    ASSERT_EQ(o.files[result == -3 || result == -4 ? "F.DES" : "F.DEC"], new_list);
  }
}

}  // namespace

// Many parts of one file in one run, the lists written at random moments:
// the list held between writes (as its ranges where it allows, as text where
// it holds other lines) must put on disk, at every write, what the table
// makes of the parts received so far, part by part. Parts overlap, repeat,
// hold no byte, end before they begin, or lie outside the file; the lists
// start plain, with ranges that touch, near the end of the 64-bit range, with
// lines of another form for a range, or with a bad line.
TEST(AddPart, HeldListAgreesWithTheTablePartByPart) {
  std::mt19937_64 gen(5);
  const char* kOdd[] = {" 5,9", "+7,12", "007,30", "9,-3", "3,4\r5", "x1,2", "", "6", "-4,6", "8,3"};
  constexpr int64_t kTop = INT64_MAX - 300;  // room for every part below
  for (int round = 0; round < 250; ++round) {
    const bool high = gen() % 5 == 0;  // positions near the end of the 64-bit range
    const int64_t base = high ? kTop : 0;
    std::string list;
    int64_t at = base + 1 + static_cast<int64_t>(gen() % 4);
    for (int k = 0, n = 1 + static_cast<int>(gen() % 6); k < n; ++k) {
      const int64_t b = at + static_cast<int64_t>(gen() % 30);
      const std::string a_text = std::to_string(at), b_text = std::to_string(b);
      switch (gen() % 16) {  // now and then a line of another form for the same range
        case 0: list += " " + a_text + "," + b_text + "\r\n"; break;
        case 1: list += "0" + a_text + "," + b_text + "\r\n"; break;
        case 2: list += a_text + " ," + b_text + " x\r\n"; break;
        case 3: list += a_text + "," + b_text + "\n"; break;
        case 4: list += b_text + "," + a_text + "\r\n"; break;  // its ends swapped
        default: list += a_text + "," + b_text + "\r\n";
      }
      at = b + 1 + static_cast<int64_t>(gen() % 3);  // sometimes touching
    }
    if (high) list += std::to_string(at) + ",9223372036854775807\r\n";
    if (gen() % 6 == 0) list.insert(gen() % 2 ? 0 : list.size(), std::string(kOdd[gen() % 10]) + "\r\n");
    const int64_t span = at - base + 8;

    harness::ScratchDir dir;
    const std::string info = dir.path + "/F.DEC";
    harness::WriteFile(info, list);
    RunState run;
    run.Sync = false;
    std::string disk = list;
    std::optional<std::string> held;
    std::vector<std::pair<int64_t, int64_t>> parts;
    for (int step = 0; step < 40; ++step) {
      int64_t B, E;
      if (!parts.empty() && gen() % 6 == 0) {
        std::tie(B, E) = parts[gen() % parts.size()];  // a part received before
      } else if (gen() % 25 == 0) {
        B = gen() % 2 ? INT64_MIN : INT64_MAX, E = B + (B < 0 ? static_cast<int64_t>(gen() % 50) : 0);
      } else {
        B = base - 3 + static_cast<int64_t>(gen() % static_cast<uint64_t>(span));
        const int kind = static_cast<int>(gen() % 8);
        E = kind == 0 ? B - 1 : kind == 1 ? B - 1 - static_cast<int64_t>(gen() % 5) : B + static_cast<int64_t>(gen() % 12);
        if (high && gen() % 10 == 0) E = INT64_MAX;
      }
      parts.emplace_back(B, E);
      SCOPED_TRACE(testing::PrintToString(list) + " round " + std::to_string(round) + " step " +
                   std::to_string(step) + " part " + std::to_string(B) + ".." + std::to_string(E));
      auto [result, new_list] = ModelUpdate(held ? *held : disk, B, E);
      testing::internal::CaptureStdout();  // a bad line is reported
      const int got = AddPart(run, info.c_str(), B, E);
      testing::internal::GetCapturedStdout();
      ASSERT_EQ(got, result);
      // A corrupt line leaves the list held as the last good update made it.
      if (result > 0) held = new_list;
      if (gen() % 7 == 0 || step == 39) {
        WritePartLists(run);
        if (held) disk = *held, held.reset();
        ASSERT_EQ(harness::ReadFile(info), disk);
      }
    }
    RemoveSparePartFiles(run);
  }
}
