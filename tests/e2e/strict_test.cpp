// --strict: an exit status that tells what happened, every error message
// also on standard error, and a closing line there for each file in parts
// that the run left incomplete. Standard output is what the same run
// without --strict prints.
#include <string>

#include "e2e/cli_case.h"
#include "support/jexo_encoder.h"

namespace {

using harness::Lines;
using testenc::EncodeFile;
using testenc::EncodePart;

// The part bounds given to EncodePart are one-based and inclusive, while the substr calls in the
// table count from zero: bytes 1001 to 2000 of part 2 are kParts.substr(1000, 1000). These strings
// must stay above kStrictCases, because objects in one source file are initialised in the order of
// their definition and the table copies from them.
const std::string kParts = testenc::RandomBytes(3000, 43);
const std::string kPart1 = EncodePart("r.bin", kParts, 1, 1, 1000);
const std::string kPart2 = EncodePart("r.bin", kParts, 2, 1001, 2000);
const std::string kPart3 = EncodePart("r.bin", kParts, 3, 2001, 3000);
// Stands for one part that has not arrived: the expected R.TMP has its full 3000 bytes from the
// first part on, with 0xFF in every gap.
const std::string kFF1000(1000, '\xFF');

// A row gives its name, the files present beforehand, the arguments, standard output, standard
// error, the files afterwards and the exit status, which is left out where it is 0. The files
// afterwards are only those the run adds or changes, so a.txt or an untouched Q.TMP is not listed.
// In IncompleteWithTwoGaps, part 2 fills 1001-2000 of 3000 bytes, so 1-1000 and 2001-3000 remain:
// R.DEC holds them as one "from,to" line each, and the closing message joins the same ranges with
// hyphens.
const CliCase kStrictCases[] = {
    {"AllGoodIsZero", {{"a.txt", kA}}, {"--strict", "a.txt"}, Lines({"Decoded:  a.txt --> HELLO.TXT"}), "",
     {{"HELLO.TXT", kHello}}},
    {"CrcMismatchIsOne",
     {{"a.txt", kBadCrc}},
     {"--strict", "a.txt"},
     Lines({"Corrupt Jexo binary - CRC mismatchDecoded:  a.txt --> BAD", "", "1 error(s) during decoding.",
            "1 file(s) with errors stored to disk"}),
     "jexodec: Corrupt Jexo binary - CRC mismatch\n",
     {{"BAD", kHello}},
     1},
    {"TruncatedFileIsOne",
     {{"a.txt", kCut}},
     {"--strict", "a.txt"},
     Lines({"Unexpected eof in Jexo-encoded file", "Jexodecode failed (reason: 1)", "", "1 error(s) during decoding."}),
     "jexodec: Unexpected eof in Jexo-encoded file\njexodec: Jexodecode failed (reason: 1)\n",
     {{"DECODE.TMP", ""}},
     1},
    {"NameClashIsOne",
     {{"a.txt", kA}, {"HELLO.TXT", "precious"}},
     {"--strict", "a.txt"},
     Lines({"File exists already: (HELLO.TXT)", "", "1 error(s) during decoding."}),
     "jexodec: File exists already: (HELLO.TXT)\n",
     {{"DECODE.TMP", kHello}},
     1},
    {"NothingMatchedIsOne", {}, {"--strict", "*.zip"}, Lines({"No files found to match (*.zip)"}),
     "jexodec: No files found to match (*.zip)\n", {}, 1},
    {"NoEncodedFileIsOne", {{"plain.txt", "just text\r\n"}}, {"--strict", "plain.txt"}, "",
     "jexodec: No encoded file found in (plain.txt)\n", {}, 1},
    {"OneOperandWithoutAnEncodedFileAmongGoodOnesIsOne",
     {{"a.txt", kA}, {"plain.txt", "just text\r\n"}},
     {"--strict", "a.txt", "plain.txt"},
     Lines({"Decoded:  a.txt --> HELLO.TXT"}),
     "jexodec: No encoded file found in (plain.txt)\n",
     {{"HELLO.TXT", kHello}},
     1},
    {"IncompleteIsThree",
     {{"p1.txt", kPart1}},
     {"--strict", "p1.txt"},
     Lines({"Part#  1: p1.txt --> R.TMP"}),
     "jexodec: R.BIN incomplete: 1000 of 3000 bytes, missing 1001-3000\n",
     {{"R.TMP", kParts.substr(0, 1000) + kFF1000 + kFF1000}, {"R.DEC", "1001,3000\r\n"}},
     3},
    {"IncompleteWithTwoGaps",
     {{"p2.txt", kPart2}},
     {"--strict", "p2.txt"},
     Lines({"Part#  2: p2.txt --> R.TMP"}),
     "jexodec: R.BIN incomplete: 1000 of 3000 bytes, missing 1-1000, 2001-3000\n",
     {{"R.TMP", kFF1000 + kParts.substr(1000, 1000) + kFF1000}, {"R.DEC", "1,1000\r\n2001,3000\r\n"}},
     3},
    {"AnErrorOutweighsIncomplete",
     {{"p1.txt", kPart1}, {"a.txt", kBadCrc}},
     {"--strict", "p1.txt", "a.txt"},
     Lines({"Part#  1: p1.txt --> R.TMP", "Corrupt Jexo binary - CRC mismatchDecoded:  a.txt --> BAD", "",
            "1 error(s) during decoding.", "1 file(s) with errors stored to disk"}),
     "jexodec: Corrupt Jexo binary - CRC mismatch\njexodec: R.BIN incomplete: 1000 of 3000 bytes, missing 1001-3000\n",
     {{"R.TMP", kParts.substr(0, 1000) + kFF1000 + kFF1000}, {"R.DEC", "1001,3000\r\n"}, {"BAD", kHello}},
     1},
    // A file gathered over runs: this run's part leaves a gap of an earlier one.
    {"IncompleteAfterAnEarlierRun",
     {{"p3.txt", kPart3}, {"R.TMP", kParts.substr(0, 1000) + kFF1000 + kFF1000}, {"R.DEC", "1001,3000\r\n"}},
     {"--strict", "p3.txt"},
     Lines({"Part#  3: p3.txt --> R.TMP"}),
     "jexodec: R.BIN incomplete: 2000 of 3000 bytes, missing 1001-2000\n",
     {{"R.TMP", kParts.substr(0, 1000) + kFF1000 + kParts.substr(2000)}, {"R.DEC", "1001,2000\r\n"}},
     3},
    // Only the files the run went into count.
    {"AnUntouchedIncompleteFileIsNotReported",
     {{"a.txt", kA}, {"Q.TMP", kFF1000}, {"Q.DEC", "1,1000\r\n"}},
     {"--strict", "a.txt"},
     Lines({"Decoded:  a.txt --> HELLO.TXT"}),
     "",
     {{"HELLO.TXT", kHello}}},
    {"CompletedInTheRunIsZero",
     {{"p.txt", kPart2 + kPart1 + kPart3}},
     {"--strict", "p.txt"},
     Lines({"Part#  2: p.txt --> R.TMP", "Part#  1: p.txt --> R.TMP", "Complete multipart --> R.BIN",
            "Decoded multipart --> R.BIN"}),
     "",
     {{"R.BIN", kParts}}},
};

// Each row runs twice, once through each TEST_P below, so a new row must also hold when --strict
// is taken away.
class Strict : public testing::TestWithParam<CliCase> {};

TEST_P(Strict, StatusAndStandardError) { RunCliCase(GetParam()); }

// The same run without --strict: the same standard output and files, nothing
// on standard error, and 0.
TEST_P(Strict, StandardOutputIsTheSameWithout) {
  // A copy, since GetParam returns a const reference. The input files, standard output and
  // resulting files stay as the row has them.
  CliCase without = GetParam();
  // This relies on --strict being the first argument of every row. In any other position it would
  // stay in force and a different argument would be overwritten.
  without.args[0] = "--";
  without.err = "";
  // Without --strict even the rows that expect 1 or 3 must end with 0.
  without.status = 0;
  RunCliCase(without);
}

// GoogleTest builds the test names from what CliCaseName returns, so the results must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Outcomes, Strict, testing::ValuesIn(kStrictCases), CliCaseName);

// A plain TEST rather than a table row, so it is not repeated without --strict.
TEST(StrictDiskFull, AFailedWriteIsOne) {
  harness::ScratchDir dir;
  const std::string big = testenc::RandomBytes(100000, 44);
  harness::Populate(dir.path, {{"a.txt", EncodeFile("big.bin", big)}});
  // The 50000 must stay below the 100000 bytes of big.bin, or the decoded file would fit and no
  // write would fail. With -q the expected output starts at the first error, with no banner before
  // it.
  harness::RunResult r = harness::Run(dir.path, {"--strict", "-q", "a.txt"}, 50000);
  EXPECT_EQ(r.out, Lines({"Error in writing decoded file (code=27)", "Jexodecode failed (reason: 3)", "",
                          "1 error(s) during decoding."}));
  // Both messages of the one failure are repeated here, each with its own prefix, but the blank
  // line and the error count appear on standard output only.
  EXPECT_EQ(r.err, "jexodec: Error in writing decoded file (code=27)\njexodec: Jexodecode failed (reason: 3)\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
