/*
 * Runs the program over posts that carry one file in several parts, and compares its output and
 * the files it leaves with exact expectations. A part goes into an assembly file (.TMP) first
 * filled with 0xFF, while a list (.DEC) holds the ranges still missing; when the list runs empty,
 * the assembly gets its final name. Two tables of cases go through RunCase twice, with parts held
 * in memory and with parts held in a file. Tests of their own cover what a table row does not
 * express: several runs, stale files, limits on file size and address space, positions beyond 32
 * bits, and random splits.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "e2e/e2e_case.h"
#include "support/jexo_encoder.h"

namespace {

using harness::Lines;

// The tables below encode parts of this at static initialization. Objects of one source file are
// initialized in the order they are defined, so the data, kDone and kOneError have to stay above
// the tables that use them.
const std::string kW = testenc::RandomBytes(1000, 21);  // w.bin, 1000 bytes
// Longer than two blocks of 4096 bytes, so that the length checks made at a full block and at the
// end line can be told apart in kLongerCases.
const std::string kX = testenc::RandomBytes(10000, 22);  // x.bin, 10000 bytes

// begin and end count from 1 and both belong to the part, as on a =jpart line, whereas W() takes
// an offset from 0 and a length: P(2, 401, 1000) carries the bytes W(400, 600).
std::string P(int part, int64_t begin, int64_t end) { return testenc::EncodePart("w.bin", kW, part, begin, end); }
// What an assembly holds where nothing has been written. An expected W.TMP of W(0, 400) + Ff(600)
// therefore says that bytes 401 to 1000 have not arrived or were not written.
std::string Ff(size_t n) { return std::string(n, '\xFF'); }
// For expected contents and hand-made data; from is an offset counted from 0.
std::string W(size_t from, size_t n) { return kW.substr(from, n); }

// A part of w.bin whose lines are written by hand: trigger (with size= as
// given), part line, data of `bytes`, and the end line given.
std::string HandPartOfSize(const std::string& size, const std::string& trigger_extra, const std::string& part_line,
                           const std::string& bytes, const std::string& end_line) {
  // Nothing here makes the pieces agree. The size is text so that a case can give a negative one
  // or one beyond 32 bits, and the range, data and end line can contradict each other on purpose.
  return "=jbegin " + trigger_extra + " line=128 size=" + size + " name=w.bin\r\n" + part_line + "\r\n" +
         testenc::EncodeDataLines(bytes) + end_line + "\r\n";
}
std::string HandPart(const std::string& trigger_extra, const std::string& part_line, const std::string& bytes,
                     const std::string& end_line) {
  // 1000 is the length of kW, so that hand-made parts and those from P() fit the same W.TMP;
  // another size would stop at the size mismatch before the check a case is after.
  return HandPartOfSize("1000", trigger_extra, part_line, bytes, end_line);
}
// Serves for both checks, depending on the bytes passed: a part's own bytes give the value for
// pcrc32=, the whole of kW the value for crc32=.
std::string Pcrc(const std::string& bytes) { return testenc::Hex8(testenc::BitwiseCrc32(bytes)); }

// The part that completes the file prints these two lines in place of its "Part#" line, so
// PartsInOrder expects a "Part#" line for part 1 alone and then kDone.
const std::string kDone = "Complete multipart --> W.BIN\r\nDecoded multipart --> W.BIN\r\n";
// The empty first string is the blank line in front of the summary. The summary comes once, at the
// end of the run, so this is the last thing appended to an expected output.
const std::string kOneError = Lines({"", "1 error(s) during decoding."});

// Each row gives a name, the files before, the arguments, the output, and the files the run adds
// or changes; {} means the starting files stay as they were. The list and the filled assembly
// exist before the part line is read, so a part that fails to decode still leaves "1,1000" and
// 1000 bytes of 0xFF. A wrong CRC or end size is different: the data are not written, yet the
// range comes off, leaving "401,1000" after a part 1 to 400.
const E2ECase kCases[] = {
    {"OnePartFile", {{"a.txt", P(1, 1, 1000)}}, {"a.txt"}, kDone, {{"W.BIN", kW}}},
    {"PartsInOrder", {{"a.txt", P(1, 1, 400) + P(2, 401, 1000)}}, {"a.txt"}, Lines({"Part#  1: a.txt --> W.TMP"}) + kDone, {{"W.BIN", kW}}},
    {"PartsReversed", {{"a.txt", P(2, 401, 1000) + P(1, 1, 400)}}, {"a.txt"}, Lines({"Part#  2: a.txt --> W.TMP"}) + kDone, {{"W.BIN", kW}}},
    {"PartsAcrossTwoInputFiles",
     {{"a.txt", P(3, 601, 1000)}, {"b.txt", "text\r\n" + P(1, 1, 300) + "more text\r\n" + P(2, 301, 600)}},
     {"*.txt"},
     Lines({"Part#  3: a.txt --> W.TMP", "Part#  1: b.txt --> W.TMP"}) + kDone,
     {{"W.BIN", kW}}},
    {"SamePartTwiceIsWrittenTwiceWithoutError",
     {{"a.txt", P(1, 1, 400) + P(1, 1, 400) + P(2, 401, 1000)}},
     {"a.txt"},
     Lines({"Part#  1: a.txt --> W.TMP", "Part#  1: a.txt --> W.TMP"}) + kDone,
     {{"W.BIN", kW}}},
    {"PartNumbersWiderThanThreeColumns",
     {{"a.txt", P(1234, 1, 400) + P(56, 401, 1000)}},
     {"a.txt"},
     Lines({"Part#1234: a.txt --> W.TMP"}) + kDone,
     {{"W.BIN", kW}}},
    {"CopyAfterCompletionStartsANewAssembly",
     {{"a.txt", P(1, 1, 1000) + P(1, 1, 400)}},
     {"a.txt"},
     kDone + Lines({"Part#  1: a.txt --> W.TMP"}),
     {{"W.BIN", kW}, {"W.TMP", W(0, 400) + Ff(600)}, {"W.DEC", "401,1000\r\n"}}},
    {"CompletedAgainFindsTheFinishedFile",
     {{"a.txt", P(1, 1, 1000) + P(1, 1, 1000)}},
     {"a.txt"},
     kDone + Lines({"Complete multipart --> W.BIN", "File exists already: (W.BIN)"}) + kOneError,
     // The list stays with the last range: once W.BIN is moved away, a rerun
     // over the same messages gives the assembled file its name.
     {{"W.BIN", kW}, {"W.TMP", kW}, {"W.DEC", "1,1000\r\n"}}},
    {"FinishedPartInfoFileSkipsEveryPart",
     {{"a.txt", P(1, 1, 400) + P(2, 401, 1000)}, {"W.DEC", ""}},
     {"a.txt"},
     Lines({"Part#  1 duplicate for finished W.BIN ", "Part#  2 duplicate for finished W.BIN "}),
     {}},
    {"SizeConflictWithTheAssemblyFile",
     {{"a.txt", P(1, 1, 400)}, {"W.TMP", "short"}, {"W.DEC", "1,1000\r\n"}},
     {"a.txt"},
     Lines({"Size mismatch on target multipart file !(act:5, new:1000) (W.TMP)"}) + kOneError,
     {}},
    {"NamesDifferingAfterTheLastDotShareOneAssembly",
     {{"a.txt", testenc::EncodePart("w.r00", kW, 1, 1, 400) + testenc::EncodePart("w.r01", kX, 1, 1, 400) +
                    testenc::EncodePart("w.r01", kW, 2, 401, 1000)}},
     {"a.txt"},
     Lines({"Part#  1: a.txt --> W.TMP", "Size mismatch on target multipart file !(act:1000, new:10000) (W.TMP)",
            "Complete multipart --> W.R01", "Decoded multipart --> W.R01"}) + kOneError,
     {{"W.R01", kW}}},
    {"AssemblyWithoutPartInfoFile",
     {{"a.txt", P(1, 1, 400)}, {"W.TMP", Ff(1000)}},
     {"a.txt"},
     Lines({"AddPart:  Part Info File not found (W.DEC)"}) + kOneError,
     {{"W.TMP", W(0, 400) + Ff(600)}}},
    {"PartInfoFileWithoutAssemblyIsWrittenAfresh",
     {{"a.txt", P(2, 401, 1000)}, {"W.DEC", "1,400\r\n"}},
     {"a.txt"},
     Lines({"Part#  2: a.txt --> W.TMP"}),
     {{"W.DEC", "1,400\r\n"}, {"W.TMP", Ff(400) + W(400, 600)}}},
    {"PartInfoFileCannotBeCreated",
     {{"a.txt", P(1, 1, 400) + P(2, 401, 1000)}, {"W.DES/", ""}},
     {"a.txt"},
     Lines({"Cannot create part-info-file (W.DEC)", "Cannot create part-info-file (W.DEC)", "",
            "2 error(s) during decoding."}),
     {}},
    // Only its absence lets a part start a new assembly; a part-info or
    // assembly file that cannot be opened skips the part, both files untouched.
    {"PartInfoFileThatCannotBeOpenedSkipsThePart",
     {{"a.txt", P(1, 1, 400) + P(2, 401, 1000)}, {"W.DEC/", ""}, {"W.TMP", Ff(1000)}},
     {"a.txt"},
     Lines({"Cannot open part-info file (W.DEC) [reason:21]", "Cannot open part-info file (W.DEC) [reason:21]", "",
            "2 error(s) during decoding."}),
     {}},
    {"AssemblyFileThatCannotBeOpenedSkipsThePart",
     {{"a.txt", P(1, 1, 400) + P(2, 401, 1000)}, {"W.DEC", "1,400\r\n"}, {"W.TMP/", ""}},
     {"a.txt"},
     Lines({"Cannot open the assembly file (W.TMP) [reason:21]", "Cannot open the assembly file (W.TMP) [reason:21]",
            "", "2 error(s) during decoding."}),
     {}},
    {"PartsInAnOutputDir",
     {{"in/a.txt", P(2, 401, 1000) + P(1, 1, 400)}},
     {"in\\a.txt"},
     Lines({"Part#  2: in\\a.txt --> in\\W.TMP", "Complete multipart --> in\\W.BIN", "Decoded multipart --> in\\W.BIN"}),
     {{"in/W.BIN", kW}}},

    // Part lines.
    {"MissingPartLine",
     {{"a.txt", HandPart("part=1", testenc::EncodeDataLines("abc").substr(0, 3), "", "=jend size=0")}},
     {"a.txt"},
     Lines({"Missing =jpart line in Jexo-encoded multipart message", "Jexodecode failed (reason: 2)"}) + kOneError,
     {{"W.DEC", "1,1000\r\n"}, {"W.TMP", Ff(1000)}}},
    {"PartLineWithoutEnd",
     {{"a.txt", HandPart("part=1", "=jpart begin=1 size=5", "x", "=jend")}},
     {"a.txt"},
     Lines({"Missing end= in Jexo-encoded multipart message", "Jexodecode failed (reason: 2)"}) + kOneError,
     {{"W.DEC", "1,1000\r\n"}, {"W.TMP", Ff(1000)}}},
    {"PartLineWithoutBegin",
     {{"a.txt", HandPart("part=1", "=jpart end=5", "x", "=jend")}},
     {"a.txt"},
     Lines({"Missing begin= in Jexo-encoded multipart message", "Jexodecode failed (reason: 2)"}) + kOneError,
     {{"W.DEC", "1,1000\r\n"}, {"W.TMP", Ff(1000)}}},
    {"EndOfInputRightBehindTheTrigger",
     {{"a.txt", "=jbegin part=1 line=128 size=1000 name=w.bin\r\n"}},
     {"a.txt"},
     Lines({"Unexpected eof in Jexo-encoded file", "Jexodecode failed (reason: 1)"}) + kOneError,
     {{"W.DEC", "1,1000\r\n"}, {"W.TMP", Ff(1000)}}},

    // The checks of a part.
    {"BeginZeroIsRefusedAtPositioning",
     {{"a.txt", HandPart("part=1", "=jpart end=999 begin=0", kW, "=jend size=1000")}},
     {"a.txt"},
     Lines({"Cannot write a part (fseek failed) [reason:22]", "Jexodecode failed (reason: 12)"}) + kOneError,
     {{"W.DEC", "1,1000\r\n"}, {"W.TMP", Ff(1000)}}},
    {"WrongPcrcIsReportedAndTheRangeStillComesOff",
     {{"a.txt", HandPart("part=1", "=jpart begin=1 end=400", W(0, 400), "=jend size=400 pcrc32=1 crc32=" + Pcrc(kW))}},
     {"a.txt"},
     Lines({"Corrupt Jexo binary - CRC mismatchPart#  1: a.txt --> W.TMP", "", "1 error(s) during decoding.",
            "1 file(s) with errors stored to disk"}),
     {{"W.DEC", "401,1000\r\n"}, {"W.TMP", Ff(1000)}}},
    {"WrongCrcOnAPartEndLineGoesUnnoticed",
     {{"a.txt", HandPart("part=1", "=jpart begin=1 end=400", W(0, 400), "=jend size=400 pcrc32=" + Pcrc(W(0, 400)) + " crc32=1")}},
     {"a.txt"},
     Lines({"Part#  1: a.txt --> W.TMP"}),
     {{"W.DEC", "401,1000\r\n"}, {"W.TMP", W(0, 400) + Ff(600)}}},
    {"WrongEndSizeIsReportedAndTheRangeStillComesOff",
     {{"a.txt", HandPart("part=1", "=jpart begin=1 end=400", W(0, 400), "=jend size=399")}},
     {"a.txt"},
     Lines({"Corrupt Jexo binary - endsize mismatch", "Part#  1: a.txt --> W.TMP", "", "1 error(s) during decoding.",
            "1 file(s) with errors stored to disk"}),
     {{"W.DEC", "401,1000\r\n"}, {"W.TMP", Ff(1000)}}},
    {"ShortPartIsCorrupt",
     {{"a.txt", HandPart("part=2", "=jpart begin=1 end=400", W(0, 399), "=jend size=399")}},
     {"a.txt"},
     Lines({"Jexodecoder: Part size mismatch - file corrupt.", "Jexodecode failed (reason: 6)", "",
            "1 error(s) during decoding.", "1 corrupt part(s) detected."}),
     {{"W.DEC", "1,1000\r\n"}, {"W.TMP", Ff(1000)}}},
    {"NegativePartNumberSkipsTheLengthCheck",
     {{"a.txt", HandPart("part=-1", "=jpart begin=1 end=400", W(0, 399), "=jend size=399")}},
     {"a.txt"},
     Lines({"Part# -1: a.txt --> W.TMP"}),
     {{"W.DEC", "401,1000\r\n"}, {"W.TMP", W(0, 399) + Ff(601)}}},
    {"ZeroLengthPartSplitsTheRange",
     {{"a.txt", HandPart("part=1", "=jpart begin=500 end=499", "", "=jend size=0")}},
     {"a.txt"},
     Lines({"Part#  1: a.txt --> W.TMP"}),
     {{"W.DEC", "1,499\r\n500,1000\r\n"}, {"W.TMP", Ff(1000)}}},
    // A negative size fills nothing, and no part lies inside such a file.
    {"NegativeSizeFillsNothing",
     {{"a.txt", HandPartOfSize("-3000", "part=1", "=jpart begin=1 end=2", W(0, 2), "=jend size=2")}},
     {"a.txt"},
     Lines({"Part lies outside the file (begin=1, end=2, size=-3000)", "Jexodecode failed (reason: 12)"}) + kOneError,
     {{"W.DEC", "1,-3000\r\n"}, {"W.TMP", ""}}},
    {"AbsurdDeclaredRangeCostsNothingUntilDataComes",
     {{"a.txt", HandPart("part=1", "=jpart begin=-2147483648 end=2147483647", "ab", "=jend size=2")}},
     {"a.txt"},
     Lines({"Jexodecoder: Part size mismatch - file corrupt.", "Jexodecode failed (reason: 6)", "",
            "1 error(s) during decoding.", "1 corrupt part(s) detected."}),
     {{"W.DEC", "1,1000\r\n"}, {"W.TMP", Ff(1000)}}},
    {"DeclaredRangeAcrossThe64BitRange",
     {{"a.txt", HandPart("part=1", "=jpart begin=-9223372036854775808 end=99999999999999999999", "ab", "=jend size=2")}},
     {"a.txt"},
     Lines({"Jexodecoder: Part size mismatch - file corrupt.", "Jexodecode failed (reason: 6)", "",
            "1 error(s) during decoding.", "1 corrupt part(s) detected."}),
     {{"W.DEC", "1,1000\r\n"}, {"W.TMP", Ff(1000)}}},
    {"DeclaredRangeBackwardsAcrossThe64BitRangeHasNoRoom",
     {{"a.txt", HandPart("part=1", "=jpart begin=9223372036854775807 end=-9223372036854775808", "ab", "=jend size=2")}},
     {"a.txt"},
     Lines({"Partial message corrupt: longer than (end-begin)!", "Jexodecode failed (reason: 11)"}) + kOneError,
     {{"W.DEC", "1,1000\r\n"}, {"W.TMP", Ff(1000)}}},

    // Sizes and positions beyond 32 bits keep their values; a value cut to
    // 32 bits would match 400 here.
    {"SizeBeyond2To31MeetsAShortAssembly",
     {{"a.txt", HandPartOfSize("3000000000", "part=1", "=jpart begin=1 end=400", W(0, 400), "=jend size=400")},
      {"W.TMP", "short"},
      {"W.DEC", "1,3000000000\r\n"}},
     {"a.txt"},
     Lines({"Size mismatch on target multipart file !(act:5, new:3000000000) (W.TMP)"}) + kOneError,
     {}},
    {"SizeBeyond2To32MeetsAShortAssembly",
     {{"a.txt", HandPartOfSize("99999999999", "part=1", "=jpart begin=1 end=400", W(0, 400), "=jend size=400")},
      {"W.TMP", "short"}},
     {"a.txt"},
     Lines({"Size mismatch on target multipart file !(act:5, new:99999999999) (W.TMP)"}) + kOneError,
     {}},
    {"EndSizeBeyond2To32",
     {{"a.txt", HandPart("part=1", "=jpart begin=1 end=400", W(0, 400), "=jend size=4294967696")}},
     {"a.txt"},
     Lines({"Corrupt Jexo binary - endsize mismatch", "Part#  1: a.txt --> W.TMP", "", "1 error(s) during decoding.",
            "1 file(s) with errors stored to disk"}),
     {{"W.DEC", "401,1000\r\n"}, {"W.TMP", Ff(1000)}}},
    {"PartEndBeyond2To32",
     {{"a.txt", HandPart("part=1", "=jpart begin=1 end=4294967696", W(0, 400), "=jend size=400")}},
     {"a.txt"},
     Lines({"Jexodecoder: Part size mismatch - file corrupt.", "Jexodecode failed (reason: 6)", "",
            "1 error(s) during decoding.", "1 corrupt part(s) detected."}),
     {{"W.DEC", "1,1000\r\n"}, {"W.TMP", Ff(1000)}}},
};

// Parts of x.bin whose declared length and decoded bytes disagree.
std::string XPart(int64_t declared_end, size_t bytes) {
  // The end line states the number of bytes really sent, so the end size agrees and the declared
  // range is all that can be wrong. XPart(4095, 5000) declares 1 to 4095, sends 5000 bytes and
  // says size=5000. bytes must not exceed the 10000 of kX, or substr would send fewer than the end
  // line claims.
  return "=jbegin part=1 line=128 size=10000 name=x.bin\r\n=jpart begin=1 end=" + std::to_string(declared_end) +
         "\r\n" + testenc::EncodeDataLines(kX.substr(0, bytes)) + "=jend size=" + std::to_string(bytes) + "\r\n";
}

// Parts of y.bin, larger than PartBuffer's first room and than a run of
// plain reads decodes at once.
const std::string kY = testenc::RandomBytes(300000, 24);
// Without the end line the post stops right behind its data, so the message shows which check came
// first: the one at a full block, or the end of the input. size= is 400000 while kY has 300000
// bytes, so no such part completes the file.
std::string YPart(int64_t declared_end, size_t bytes, bool end_line) {
  return "=jbegin part=1 line=128 size=400000 name=y.bin\r\n=jpart begin=1 end=" + std::to_string(declared_end) +
         "\r\n" + testenc::EncodeDataLines(kY.substr(0, bytes)) +
         (end_line ? "=jend size=" + std::to_string(bytes) + "\r\n" : "");
}

// Data are checked against the declared length at each full block of 4096 bytes and again at the
// end line. With 4095 declared, the first block is already too long. With 299999 declared and
// 300000 sent, the last full block ends at 73 * 4096 = 299008, still within the length, and the
// excess byte lies in the remaining 992. It shows only at the end line, so without one the end of
// the input is reported instead.
const E2ECase kLongerCases[] = {
    {"DeclaredLength4095EndsAtTheFullBlock",
     {{"a.txt", XPart(4095, 5000)}},
     {"a.txt"},
     Lines({"Partial message corrupt: longer than (end-begin)!", "Jexodecode failed (reason: 11)"}) + kOneError,
     {{"X.DEC", "1,10000\r\n"}, {"X.TMP", Ff(10000)}}},
    {"DeclaredLength5000EndsAtTheEndLine",
     {{"a.txt", XPart(5000, 5001)}},
     {"a.txt"},
     Lines({"Partial message corrupt: longer than (end-begin)!", "Jexodecode failed (reason: 11)"}) + kOneError,
     {{"X.DEC", "1,10000\r\n"}, {"X.TMP", Ff(10000)}}},
    {"DeclaredLength5000Exactly",
     {{"a.txt", XPart(5000, 5000)}},
     {"a.txt"},
     Lines({"Part#  1: a.txt --> X.TMP"}),
     {{"X.DEC", "5001,10000\r\n"}, {"X.TMP", kX.substr(0, 5000) + Ff(5000)}}},
    {"LargePart",
     {{"a.txt", YPart(300000, 300000, true)}},
     {"a.txt"},
     Lines({"Part#  1: a.txt --> Y.TMP"}),
     {{"Y.DEC", "300001,400000\r\n"}, {"Y.TMP", kY + Ff(100000)}}},
    {"LargePartLongerThanDeclaredEndsAtTheFullBlock",
     {{"a.txt", YPart(50 * 4096 - 1, 300000, false)}},  // no end line: the block's check comes first
     {"a.txt"},
     Lines({"Partial message corrupt: longer than (end-begin)!", "Jexodecode failed (reason: 11)"}) + kOneError,
     {{"Y.DEC", "1,400000\r\n"}, {"Y.TMP", Ff(400000)}}},
    {"LargePartOneLongerThanDeclaredReachesTheEnd",
     {{"a.txt", YPart(299999, 300000, false)}},
     {"a.txt"},
     Lines({"Unexpected eof in Jexo-encoded file", "Jexodecode failed (reason: 1)"}) + kOneError,
     {{"Y.DEC", "1,400000\r\n"}, {"Y.TMP", Ff(400000)}}},
    {"LargePartOneLongerThanDeclaredEndsAtTheEndLine",
     {{"a.txt", YPart(299999, 300000, true)}},
     {"a.txt"},
     Lines({"Partial message corrupt: longer than (end-begin)!", "Jexodecode failed (reason: 11)"}) + kOneError,
     {{"Y.DEC", "1,400000\r\n"}, {"Y.TMP", Ff(400000)}}},
    {"DebugOutputOfOnePart",
     {{"a.txt", testenc::EncodePart("x.bin", kX, 7, 1, 10000, 4000)}},
     {"a.txt", "/a"},
     Lines({"Decode file: (a.txt)", "", "Trigger: =jbegin part=7 line=4000 size=10000 name=x.bin",
            "DesFileName = (X.BIN)", "Jexodecoder started...", "=jpart-line:  =jpart begin=1 end=10000",
            "part-begin: 1", "part-end  : 10000", "Last line.",
            "Endline (10000 bytes): =jend size=10000 part=7 pcrc32=" + Pcrc(kX) + " crc32=" + Pcrc(kX),
            "Included CRC: $" + Pcrc(kX) + " - calculated CRC: $" + Pcrc(kX),
            "Write part to target file (start: 0, size: 10000)", "Jexodecode successful", "AddPart (X.DEC) [1 - 10000]",
            "AddPart: removing X.DEC", "Complete multipart --> X.BIN", "Decoded multipart --> X.BIN"}),
     {{"X.BIN", kX}}},
};

// The fixture holds no state; what a row needs travels in its E2ECase.
class Multipart : public testing::TestWithParam<E2ECase> {};
TEST_P(Multipart, ExactOutputAndFiles) { RunCase(GetParam()); }
// Takes the test's name from the row, so names have to be unique within a table and made of
// letters and digits; GoogleTest rejects duplicates and characters such as spaces or dashes.
auto CaseName = [](const testing::TestParamInfo<E2ECase>& i) { return std::string(i.param.name); };
INSTANTIATE_TEST_SUITE_P(Cases, Multipart, testing::ValuesIn(kCases), CaseName);
// Instantiations of one suite need different prefixes. They also keep the tables apart in test
// names, as in Cases/Multipart.ExactOutputAndFiles/OnePartFile and
// Lengths/Multipart.ExactOutputAndFiles/LargePart.
INSTANTIATE_TEST_SUITE_P(Lengths, Multipart, testing::ValuesIn(kLongerCases), CaseName);

// The bound beyond which a part is held in a file of no name in the output
// directory, not in memory; a build with JEXODEC_TEST_HOOKS lets it be
// lowered, so that small parts take that way.
constexpr char kPartMemoryMax[] = "JEXODEC_TEST_PART_MEMORY_MAX";

// Lowers the bound through the environment of the test process, so the variable has to be set
// before a test body starts the program and removed again before other tests run.
class PartHeldInAFile : public testing::Test {
 protected:
  // With the bound at 0 a single byte is already beyond it, so even the smallest part with data
  // takes the way through a file.
  void SetUp() override {
#ifndef JEXODEC_TEST_HOOKS
    // GTEST_SKIP returns from SetUp, so the variable is not set, and GoogleTest then leaves out
    // the test body. Without the hook the cases would pass while only repeating the way through
    // memory.
    GTEST_SKIP() << kPartMemoryMax << " is read only by a build with JEXODEC_TEST_HOOKS";
#endif
    ::setenv(kPartMemoryMax, "0", 1);
  }
  // Runs after a skipped SetUp too, where removing a variable that is not set does nothing. Left
  // in place, it would change how later tests in the same process hold their parts.
  void TearDown() override { ::unsetenv(kPartMemoryMax); }
};

// Every case again with each part that brings data held in a file (the
// parts of y.bin fill the file's window of 16 KiB many times): the same
// output and files, byte for byte, on every path.
class MultipartHeldInAFile : public PartHeldInAFile, public testing::WithParamInterface<E2ECase> {};
// Both suites share their rows and expected results, so a row added to either table has to come
// out the same on both ways. Where the outcome depends on how the part is held, as with a failed
// write, a test of its own is needed.
TEST_P(MultipartHeldInAFile, ExactOutputAndFiles) { RunCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, MultipartHeldInAFile, testing::ValuesIn(kCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Lengths, MultipartHeldInAFile, testing::ValuesIn(kLongerCases), CaseName);

// A part held in a file that cannot be written whole (a file-size limit
// inside the part) fails where the file fails, before its end line, and
// nothing of it reaches the assembly; held in memory, the bytes before the
// limit would have been written into it.
TEST_F(PartHeldInAFile, FailedWriteOfItsFileLeavesTheAssemblyAsItWas) {
  // The counterpart in memory is PartWriteFailsAndItsRangeStaysMissing, where the same limit
  // leaves the first bytes of the part in the assembly.
  harness::ScratchDir dir;
  std::string big = testenc::RandomBytes(50000, 32);
  std::string part = testenc::EncodePart("big.bin", big, 2, 1, 50000);
  // The assembly is there at its full 50000 bytes, so the run has nothing to fill. A fill would
  // run into the limit itself and end the test before the part is decoded.
  harness::Populate(dir.path, {{"a.txt", part}, {"BIG.TMP", Ff(50000)}, {"BIG.DEC", "1,50000\r\n"}});
  // The third argument limits file size to 40960 bytes, less than the 50000 of the part, so the
  // file that holds the part cannot take all of it. Reason 27 in the output is EFBIG on Linux.
  harness::RunResult r = harness::Run(dir.path, {"a.txt"}, 40960);
  EXPECT_EQ(r.out, harness::Banner() + Lines({"Cannot write a part (fwrite failed) [reason:27]",
                                              "Jexodecode failed (reason: 12)"}) + kOneError);
  // Comparing the whole directory also shows that the file holding the part left no entry behind.
  EXPECT_EQ(harness::Snapshot(dir.path),
            (harness::Files{{"a.txt", part}, {"BIG.TMP", Ff(50000)}, {"BIG.DEC", "1,50000\r\n"}}));
}

// Nothing but W.TMP and W.DEC carries over from one run to the next: the first leaves the list at
// "1,400", and part 1 in the second run takes off that last range.
TEST(MultipartRuns, PartsInTwoRunsMeetInTheSameDirectory) {
  harness::ScratchDir dir;
  harness::Populate(dir.path, {{"a.txt", P(2, 401, 1000)}});
  harness::RunResult first = harness::Run(dir.path, {"a.txt"});
  EXPECT_EQ(first.out, harness::Banner() + Lines({"Part#  2: a.txt --> W.TMP"}));
  // Adds b.txt beside what the first run left; the working files have to survive this for the
  // second run to complete W.BIN.
  harness::Populate(dir.path, {{"b.txt", P(1, 1, 400)}});
  harness::RunResult second = harness::Run(dir.path, {"b.txt"});
  EXPECT_EQ(second.out, harness::Banner() + kDone);
  // The exact comparison also proves that W.TMP and W.DEC are gone once the file is complete.
  EXPECT_EQ(harness::Snapshot(dir.path), (harness::Files{{"a.txt", P(2, 401, 1000)}, {"b.txt", P(1, 1, 400)}, {"W.BIN", kW}}));
}

// Working files lie in the folder of the input. The two parts together would make up all of w.bin,
// so a shared assembly would show as a completed file in place of the second "Part#" line.
TEST(MultipartRuns, TwoOutputDirectoriesDoNotMeet) {
  harness::ScratchDir dir;
  harness::Populate(dir.path, {{"one/a.txt", P(1, 1, 400)}, {"two/b.txt", P(2, 401, 1000)}});
  EXPECT_EQ(harness::Run(dir.path, {"one/a.txt"}).out, harness::Banner() + Lines({"Part#  1: one/a.txt --> one/W.TMP"}));
  EXPECT_EQ(harness::Run(dir.path, {"two/b.txt"}).out, harness::Banner() + Lines({"Part#  2: two/b.txt --> two/W.TMP"}));
  harness::Files files = harness::Snapshot(dir.path);
  // The lists complement each other: each folder still misses the part that the other one
  // received. A list that does not exist would read as an empty string here and fail the
  // comparison.
  EXPECT_EQ(files["one/W.DEC"], "401,1000\r\n");
  EXPECT_EQ(files["two/W.DEC"], "1,400\r\n");
}

// A W.DES that a killed run left, whatever it holds, is rewritten by the next
// part and gone after the run, for a new assembly and one in progress.
TEST(MultipartRuns, TempPartFileLeftByAKilledRunIsRewritten) {
  // This is the state a new assembly begins with as well, a full list and nothing but 0xFF, so
  // both values of started lead to the same expected files.
  const harness::Files in_progress = {{"W.DEC", "1,1000\r\n"}, {"W.TMP", Ff(1000)}};
  // The second leftover begins with lines that look like a valid list and is 5017 bytes long, far
  // more than the 7 bytes of "1,400\r\n". Reading it as the list, or writing over it without
  // cutting it off, would show in W.DEC.
  for (const std::string& stale : {std::string(), std::string("401,1000\r\n1,400\r\n") + std::string(5000, '\xFF')}) {
    for (bool started : {false, true}) {
      SCOPED_TRACE(std::to_string(stale.size()) + (started ? " bytes, in progress" : " bytes, new"));
      harness::ScratchDir dir;
      harness::Files before = started ? in_progress : harness::Files{};
      before["a.txt"] = P(2, 401, 1000);
      before["W.DES"] = stale;
      harness::Populate(dir.path, before);
      EXPECT_EQ(harness::Run(dir.path, {"a.txt"}).out, harness::Banner() + Lines({"Part#  2: a.txt --> W.TMP"}));
      // W.DES is missing from the expected files, and the comparison is exact, so a leftover would
      // fail here.
      EXPECT_EQ(harness::Snapshot(dir.path), (harness::Files{{"a.txt", P(2, 401, 1000)},
                                                             {"W.DEC", "1,400\r\n"},
                                                             {"W.TMP", Ff(400) + W(400, 600)}}));
    }
  }
}

// A file-size limit makes the fill and the part writes fail for real.
TEST(MultipartWriteFailure, FailedFillLeavesNoShortAssembly) {
  // Both sourcefiles hold both parts, yet one message is expected for each sourcefile: the failed
  // fill gives up the rest of it, so part 2 is not tried.
  harness::ScratchDir dir;
  std::string big = testenc::RandomBytes(50000, 31);
  std::string parts = testenc::EncodePart("big.bin", big, 1, 1, 25000) + testenc::EncodePart("big.bin", big, 2, 25001, 50000);
  harness::Populate(dir.path, {{"a.txt", parts}, {"b.txt", parts}});
  // 16384 bytes lie far below the 50000 of the fill but leave ample room for the short list.
  harness::RunResult r = harness::Run(dir.path, {"*.txt"}, 16384);
  // The fill ends the first sourcefile and leaves no assembly file, so the
  // second starts the assembly again.
  EXPECT_EQ(r.out, harness::Banner() + Lines({"Could not create the target file (disk full?)",
                                              "Could not create the target file (disk full?)", "",
                                              "2 error(s) during decoding."}));
  // BIG.DEC is written before the fill and stays when the fill fails. A list without an assembly
  // makes the next part create the assembly anew, which is why b.txt meets the same failure and
  // not a missing file.
  EXPECT_EQ(harness::Snapshot(dir.path),
            (harness::Files{{"a.txt", parts}, {"b.txt", parts}, {"BIG.DEC", "1,50000\r\n"}}));
}

TEST(MultipartWriteFailure, PartWriteFailsAndItsRangeStaysMissing) {
  harness::ScratchDir dir;
  std::string big = testenc::RandomBytes(50000, 32);
  // The assembly exists already at full length; the limit lies inside part 2.
  std::string part = testenc::EncodePart("big.bin", big, 2, 20001, 50000);
  // The list and assembly agree with the size the part declares, so the run goes straight to
  // decoding and the first write to reach the limit is that of the part.
  harness::Populate(dir.path, {{"a.txt", part}, {"BIG.TMP", Ff(50000)}, {"BIG.DEC", "1,50000\r\n"}});
  harness::RunResult r = harness::Run(dir.path, {"a.txt"}, 40960);
  EXPECT_EQ(r.out, harness::Banner() + Lines({"Cannot write a part (fwrite failed) [reason:27]", "Jexodecode failed (reason: 12)"}) +
                       kOneError);
  harness::Files files = harness::Snapshot(dir.path);
  // The range comes off only after a complete write. Some bytes of the part did get into the
  // assembly, but the list still asks for all of it, so another copy can write it again from the
  // start.
  EXPECT_EQ(files["BIG.DEC"], "1,50000\r\n");
  // The part begins at offset 20000 and the limit is at 40960, so 20960 of its bytes fit. The last
  // 50000 - 40960 = 9040 bytes keep their 0xFF.
  EXPECT_EQ(files["BIG.TMP"], Ff(20000) + big.substr(20000, 20960) + Ff(9040));
}

// A claimed size beyond the free space fails the fill before it writes a
// byte, and ends the sourcefile like any failed fill. The file-size limit only
// keeps a broken check from filling the disk.
TEST(MultipartWriteFailure, ClaimBeyondTheFreeSpaceFillsNothing) {
  // The claimed size is 2^62, which fits a signed 64-bit number, so the free space refuses it and
  // not the reading of the number.
  const std::string claim = HandPartOfSize("4611686018427387904", "part=1", "=jpart begin=1 end=400", W(0, 400),
                                           "=jend size=400");
  // after.bin would decode without trouble. That neither its "Decoded" line nor its file appears
  // proves that the sourcefile ended at the failed fill.
  const std::string msg = claim + testenc::EncodeFile("after.bin", "x");
  // Once in the working directory and once in a folder below it, which the command line names with
  // a backslash while the files on disk are set up with a slash.
  for (const char* where : {"", "in\\"}) {
    SCOPED_TRACE(where);
    harness::ScratchDir dir;
    const std::string d = std::string(where).empty() ? "" : "in/";
    harness::Populate(dir.path, {{d + "a.txt", msg}});
    harness::RunResult r = harness::Run(dir.path, {std::string(where) + "a.txt"}, 1 << 20);
    EXPECT_EQ(r.out, harness::Banner() + Lines({"Could not create the target file (disk full?)"}) + kOneError);
    // The list with the claimed range is written before the fill is tried, so W.DEC stays behind,
    // without any W.TMP.
    EXPECT_EQ(harness::Snapshot(dir.path),
              harness::Expected({{d + "a.txt", msg}}, {{d + "W.DEC", "1,4611686018427387904\r\n"}}));
  }
}

// Parts beyond 2^31 and 2^32 in an assembly file of several GiB, made sparse
// (zeros that take no room) in place of the 0xFF fill.
TEST(MultipartBeyond32Bits, PartsLandAtTheirPositions) {
  // The positions are chosen around the 32-bit limits. The first part starts at offset 2^31, one
  // more than a signed 32-bit number holds. The second starts at 2^32 - 500, so half of its 1000
  // bytes lie on either side of 2^32. The third starts at 2^32, which cut to 32 bits would be
  // offset 0. In each row start is the begin= value less one.
  struct Case {
    const char* name;
    int64_t size;
    const char* list_before;
    const char* trigger;
    const char* part_line;
    std::vector<std::string> debug;  // from the part's begin on, after the part line
    const char* list_after;          // nullptr: the file is complete
    int64_t start;                   // where w.bin's 1000 bytes land
  } cases[] = {
      {"BeyondTwoTo31", 3000000000, "1,3000000000\r\n", "=jbegin part=7 line=0 size=3000000000 name=w.bin",
       "=jpart begin=2147483649 end=2147484648",
       {"part-begin: 2147483649", "part-end  : 2147484648", "@end",
        "Write part to target file (start: 2147483648, size: 1000)", "Jexodecode successful",
        "AddPart (W.DEC) [2147483649 - 2147484648]", "Part#  7: a.txt --> W.TMP"},
       "1,2147483648\r\n2147484649,3000000000\r\n", 2147483648},
      {"AcrossTwoTo32", 6000000000, "1,6000000000\r\n", "=jbegin part=7 line=0 size=6000000000 name=w.bin",
       "=jpart begin=4294966797 end=4294967796",
       {"part-begin: 4294966797", "part-end  : 4294967796", "@end",
        "Write part to target file (start: 4294966796, size: 1000)", "Jexodecode successful",
        "AddPart (W.DEC) [4294966797 - 4294967796]", "Part#  7: a.txt --> W.TMP"},
       "1,4294966796\r\n4294967797,6000000000\r\n", 4294966796},
      {"CompletesBeyondTwoTo32", 6000000000, "4294967297,4294968296\r\n",
       "=jbegin part=7 line=0 size=6000000000 name=w.bin", "=jpart begin=4294967297 end=4294968296",
       {"part-begin: 4294967297", "part-end  : 4294968296", "@end",
        "Write part to target file (start: 4294967296, size: 1000)", "Jexodecode successful",
        "AddPart (W.DEC) [4294967297 - 4294968296]", "AddPart: removing W.DEC", "Complete multipart --> W.BIN",
        "Decoded multipart --> W.BIN"},
       nullptr, 4294967296},
  };
  // Has no crc32=, so the completing case is not checked against a CRC of the whole file. Its
  // assembly is zeros apart from one part, and the CRC of kW would not match it.
  const std::string end_line = "=jend size=1000 pcrc32=" + Pcrc(kW);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness::ScratchDir dir;
    harness::WriteFile(dir.path + "/a.txt",
                       std::string(c.trigger) + "\r\n" + c.part_line + "\r\n" + testenc::EncodeDataLines(kW) + end_line + "\r\n");
    harness::WriteFile(dir.path + "/W.DEC", c.list_before);
    // The size has to equal the size= of the trigger, or the part is refused with a size mismatch.
    // With the file and its list in place, the run does not fill several GiB either.
    harness::MakeSparseFile(dir.path + "/W.TMP", c.size);
    harness::RunResult r = harness::Run(dir.path, {"a.txt", "/a"});
    std::vector<std::string> lines = {"Decode file: (a.txt)", "", std::string("Trigger: ") + c.trigger,
                                      "DesFileName = (W.BIN)", "Jexodecoder started...",
                                      std::string("=jpart-line:  ") + c.part_line};
    // "@end" stands for the two lines that contain the CRC of kW, which is computed when the test
    // runs and so cannot be part of the constant rows.
    for (const std::string& l : c.debug) {
      if (l != "@end") {
        lines.push_back(l);
        continue;
      }
      lines.push_back("Endline (1000 bytes): " + end_line);
      lines.push_back("Included CRC: $" + Pcrc(kW) + " - calculated CRC: $" + Pcrc(kW));
    }
    EXPECT_EQ(r.out, harness::Banner() + Lines(lines));
    // A completed file has been renamed, so its bytes are looked for under the final name.
    const std::string result = dir.path + (c.list_after ? "/W.TMP" : "/W.BIN");
    EXPECT_EQ(std::filesystem::file_size(result), static_cast<uintmax_t>(c.size));
    // Reads 1016 bytes, the part with 8 on either side, and not the whole file. Zeros around kW
    // show that the part is neither shifted nor longer than it should be.
    EXPECT_EQ(harness::ReadRegion(result, c.start - 8, 1016), std::string(8, '\0') + kW + std::string(8, '\0'));
    if (c.list_after) {
      EXPECT_EQ(harness::ReadFile(dir.path + "/W.DEC"), c.list_after);
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir.path + "/W.DEC"));
      EXPECT_FALSE(std::filesystem::exists(dir.path + "/W.TMP"));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/W.DES"));
  }
}

TEST(MultipartMemory, PartThatCannotBeHeldIsRefusedAndNothingWritten) {
  // Sanitizers reserve far more address space than the limit below allows, so a sanitized program
  // would fail before it reached the code under test.
  if (harness::ProgramIsSanitized()) GTEST_SKIP() << "the sanitizers cannot run under an address-space limit";
  // 60 MiB of data in one part, held in memory (it is within the bound
  // beyond which a part is held in a file), under a limit of 64 MiB of
  // address space.
  harness::ScratchDir dir;
  // 62914560 bytes, a multiple of 128, so the loop below writes 491520 full lines and no
  // remainder, and the data match the declared range exactly.
  const int64_t n = 60 << 20;
  std::string msg = "=jbegin part=1 line=128 size=" + std::to_string(n) + " name=huge.bin\r\n=jpart begin=1 end=" +
                    std::to_string(n) + "\r\n";
  // The data are written already encoded, as one repeated line, so no second buffer of 60 MiB is
  // needed for the plain bytes.
  std::string line(128, 'A');  // 128 bytes of 0x17
  line += "\r\n";
  msg.reserve(msg.size() + static_cast<size_t>(n / 128) * line.size() + 64);
  for (int64_t k = 0; k < n / 128; ++k) msg += line;
  msg += "=jend size=" + std::to_string(n) + "\r\n";
  harness::WriteFile(dir.path + "/a.txt", msg);
  // The message is on disk now; its roughly 64 MB are given up before the program is started and
  // the assembly is read back.
  msg.clear();
  msg.shrink_to_fit();
  // The -1 sets no limit on file size, since the assembly has to be filled to its full 60 MiB;
  // only the address space is limited.
  harness::RunResult r = harness::Run(dir.path, {"a.txt"}, -1, 64L << 20);
  const std::string banner = harness::Banner();
  // Has to be an ASSERT: substr below throws when the output is shorter than the banner.
  ASSERT_EQ(r.out.compare(0, banner.size(), banner), 0) << r.out;
  std::string rest = r.out.substr(banner.size());
  const std::string head = "Cannot get memory for a part (";
  ASSERT_EQ(rest.compare(0, head.size(), head), 0) << rest;
  // The figure in the parentheses is left out of the comparison, as it depends on how far the
  // buffer had grown; the text is checked up to "(" and from ")" on.
  EXPECT_EQ(rest.substr(rest.find(')')), ")\r\nJexodecode failed (reason: 12)\r\n" + kOneError);
  // A part that cannot be held counts as a decoding error and the run goes on to its normal end.
  // ListThatCannotBeHeldEndsTheRunWithoutAnAbort is the opposite case, with status 1.
  EXPECT_EQ(r.status, 0);
  // The assembly holds no byte of the part, and its range is still missing.
  EXPECT_EQ(harness::ReadFile(dir.path + "/HUGE.DEC"), "1," + std::to_string(n) + "\r\n");
  std::string assembly = harness::ReadFile(dir.path + "/HUGE.TMP");
  EXPECT_EQ(assembly.size(), static_cast<size_t>(n));
  EXPECT_EQ(assembly.find_first_not_of('\xFF'), std::string::npos);
}

TEST(MultipartMemory, ListThatCannotBeHeldEndsTheRunWithoutAnAbort) {
  if (harness::ProgramIsSanitized()) GTEST_SKIP() << "the sanitizers cannot run under an address-space limit";
  // A list of 24 MB, read whole by the update, under 16 MB of address space.
  harness::ScratchDir dir;
  std::string list;
  // Ranges of one byte at odd positions, "1,1", "3,3", "5,5" and so on, do not touch each other,
  // so the list cannot be shortened by joining neighbours.
  for (int64_t k = 1; list.size() < (24u << 20); k += 2) list += std::to_string(k) + "," + std::to_string(k) + "\r\n";
  const std::string whole(24, 'w');
  harness::Populate(dir.path, {{"a.txt", testenc::EncodePart("w.bin", whole, 1, 1, 12)},
                               {"W.DEC", list},
                               {"W.TMP", std::string(24, '\xFF')}});
  // 16384000 bytes of address space are less than the list of about 25 MB, while the part itself
  // has only 12 bytes. So the list is what cannot be held.
  harness::RunResult r = harness::Run(dir.path, {"a.txt"}, -1, 16000L << 10);
  EXPECT_EQ(r.out, harness::Banner());
  EXPECT_EQ(r.err, "jexodec: out of memory\n");
  EXPECT_EQ(r.status, 1);
  // The part was written before its list would record it; the list is as
  // it was, and NAME.DES is left as a kill at that point leaves it.
  EXPECT_EQ(harness::ReadFile(dir.path + "/W.DEC"), list);
  // The 12 bytes are in place although the list still counts them as missing. This order is
  // harmless: a rerun writes the same bytes again, whereas a list updated first would hide a part
  // that was not written.
  EXPECT_EQ(harness::ReadFile(dir.path + "/W.TMP"), whole.substr(0, 12) + std::string(12, '\xFF'));
}

// Random files in random parts: overlapping, duplicated, shuffled, spread
// over several input files and runs. The part that completes the file comes
// last, so that no copy starts a new assembly behind it.
TEST(MultipartRoundTrip, RandomPartsOverFilesAndRuns) {
  // The fixed seed repeats the same rounds on every run with the same standard library, so the
  // round named by SCOPED_TRACE can be run again.
  std::mt19937 gen(2026);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // The first six rounds stay within 5000 bytes, the others go up to 300000. The size is at
    // least 1, so there is always a part to send.
    size_t size = 1 + gen() % (round < 6 ? 5000 : 300000);
    std::string data = testenc::RandomBytes(size, static_cast<uint32_t>(gen()));
    std::vector<std::pair<int64_t, int64_t>> ranges;
    // Each range starts right behind the one before and is cut at the end of the file, so these
    // ranges alone cover it without a gap. The extra ones only add overlaps, and their start is
    // held at 1 or above.
    for (int64_t at = 1; at <= static_cast<int64_t>(size);) {
      int64_t len = 1 + gen() % (size / 3 + 1);
      int64_t end = std::min<int64_t>(static_cast<int64_t>(size), at + len - 1);
      ranges.emplace_back(at, end);
      // Sometimes an overlapping extra part or a duplicate.
      if (gen() % 3 == 0) ranges.emplace_back(std::max<int64_t>(1, at - 7), end);
      if (gen() % 4 == 0) ranges.emplace_back(at, end);
      at = end + 1;
    }
    std::shuffle(ranges.begin(), ranges.end(), gen);
    // Cut the list behind the part that completes the file.
    std::vector<bool> have(size + 1, false);
    size_t missing = size, keep = 0;
    // The increment runs after the body, so keep ends up counting the completing range too. For 10
    // bytes and the ranges 1-4, 5-10, 1-4, missing goes from 10 to 6 to 0 and keep is 2, which
    // drops the last copy.
    for (; keep < ranges.size() && missing > 0; ++keep) {
      for (int64_t p = ranges[keep].first; p <= ranges[keep].second; ++p)
        if (!have[p]) have[p] = true, --missing;
    }
    ranges.resize(keep);
    // Spread the parts over input files, and the input files over runs.
    harness::ScratchDir dir;
    size_t files = 1 + gen() % 4, runs = 1 + gen() % 3;
    std::vector<std::string> texts(files * runs);
    for (size_t k = 0; k < ranges.size(); ++k) {
      // The slot does not decrease as k grows, so the parts keep their order across files and runs
      // and the completing one stays last. Five parts over two texts go to 0, 0, 0, 1, 1. With
      // fewer parts than texts, some input files are empty.
      size_t slot = std::min(texts.size() - 1, k * texts.size() / ranges.size());
      // Parts are numbered after the shuffle, from 1, so the numbers say nothing about positions.
      // They have to be positive for the length check to apply. The line length varies from 64 to
      // 263.
      texts[slot] += "noise\r\n" + testenc::EncodePart("data.bin", data, static_cast<int>(k + 1), ranges[k].first,
                                                        ranges[k].second, 64 + static_cast<int>(gen() % 200));
    }
    std::string out;
    for (size_t run = 0; run < runs; ++run) {
      for (size_t f = 0; f < files; ++f)
        harness::WriteFile(dir.path + "/r" + std::to_string(run) + "_" + std::to_string(f) + ".txt", texts[run * files + f]);
      // Input files of earlier runs stay in the directory, so the pattern names this run's files
      // alone; reading the earlier ones again would bring their parts a second time.
      out += harness::Run(dir.path, {"r" + std::to_string(run) + "_*.txt"}).out;
    }
    EXPECT_NE(out.find("Decoded multipart --> DATA.BIN\r\n"), std::string::npos);
    // Overlapping and repeated parts are no errors, so no summary line may appear in any of the
    // runs.
    EXPECT_EQ(out.find("error(s)"), std::string::npos) << out;
    harness::Files left = harness::Snapshot(dir.path);
    EXPECT_EQ(left["DATA.BIN"], data);
    // None of the three working files may be left: a copy decoded after completion would have
    // started a new DATA.TMP and DATA.DEC.
    EXPECT_EQ(left.count("DATA.TMP") + left.count("DATA.DEC") + left.count("DATA.DES"), 0u);
  }
}

}  // namespace
