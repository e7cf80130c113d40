// The GNU reading of the command line: several operands, "--", -q, --strict,
// -o, --keep-case and -c. Each case runs the program in a fresh directory
// and checks standard output, standard error, the exit status and every file
// left, byte for byte.
#include <string>

#include "e2e/cli_case.h"
#include "support/jexo_encoder.h"

namespace {

using harness::Lines;
using testenc::EncodeFile;
using testenc::EncodePart;

// The 3000 bytes that the three parts below cut up. Objects at namespace scope in one source file
// are initialized from top to bottom, so this has to stay above the parts encoded from it, and the
// parts above the tables that copy them.
const std::string kParts = testenc::RandomBytes(3000, 41);
const std::string kPart1 = EncodePart("r.bin", kParts, 1, 1, 1000);
// Ranges are 1-based and inclusive, so this part holds the bytes at offsets 1000 to 1999. With it
// alone on disk two gaps remain, which is why PartsInTwoDirectoriesAreTwoFiles expects the list
// "1,1000" and "2001,3000", with 0xFF filling both gaps in R.TMP.
const std::string kPart2 = EncodePart("r.bin", kParts, 2, 1001, 2000);
const std::string kPart3 = EncodePart("r.bin", kParts, 3, 2001, 3000);

// The empty first entry is the blank line that stands before the summary. The summary comes once,
// at the end of the run, so a case adds this behind the lines of its last operand.
const std::string kOneError = Lines({"", "1 error(s) during decoding."});

// One body serves both tables: each instantiation below adds its rows to this suite. A row has to
// name everything the run leaves, so a forgotten R.TMP or DECODE.TMP fails the case just as wrong
// output does.
TEST_P(CommandLine, Run) { RunCliCase(GetParam()); }

// Rows fill CliCase by position, so a case that feeds standard input must also spell out the
// status and `quiet` before it. Two rules show in the numbers. In AMissingOperandAmongGoodOnes two
// operands fail but one error is counted: a bare name that matches nothing is only reported, while
// a path that cannot be opened counts. Decoding errors leave the status at 0 in these rows,
// whereas a usage error gives 1, or 2 once --strict has been accepted; "--strict=yes" is itself
// rejected and so gives 1.
const CliCase kOperandCases[] = {
    // Without any new option the command line reads as it always did: a
    // second name is the switch argument.
    {"TwoNamesWithoutOptionsKeepTheFirstReading",
     {{"a.txt", kA}, {"b.txt", kB}},
     {"a.txt", "b.txt"},
     Lines({"Decoded:  a.txt --> HELLO.TXT"}),
     "",
     {{"HELLO.TXT", kHello}}},
    {"TwoOperands",
     {{"a.txt", kA}, {"b.txt", kB}},
     {"--", "a.txt", "b.txt"},
     Lines({"Decoded:  a.txt --> HELLO.TXT", "Decoded:  b.txt --> WORLD.BIN"}),
     "",
     {{"HELLO.TXT", kHello}, {"WORLD.BIN", kWorld}}},
    {"ThreeOperandsInTheOrderGivenWithTheOptionBehind",
     {{"p3.txt", kPart3}, {"p1.txt", kPart1}, {"p2.txt", kPart2}},
     {"p3.txt", "p1.txt", "p2.txt", "--strict"},
     Lines({"Part#  3: p3.txt --> R.TMP", "Part#  1: p1.txt --> R.TMP", "Complete multipart --> R.BIN",
            "Decoded multipart --> R.BIN"}),
     "",
     {{"R.BIN", kParts}}},
    {"APatternAndANamedFileEachWithItsDirectory",
     {{"a.txt", kA}, {"b.txt", kB}, {"in/c.txt", EncodeFile("c", "C")}},
     {"--", "*.txt", "in/c.txt"},
     Lines({"Decoded:  a.txt --> HELLO.TXT", "Decoded:  b.txt --> WORLD.BIN", "Decoded:  in/c.txt --> in/C"}),
     "",
     {{"HELLO.TXT", kHello}, {"WORLD.BIN", kWorld}, {"in/C", "C"}}},
    {"PartsInTwoDirectoriesAreTwoFiles",
     {{"p1.txt", kPart1}, {"in/p2.txt", kPart2}},
     {"--", "p1.txt", "in/p2.txt"},
     Lines({"Part#  1: p1.txt --> R.TMP", "Part#  2: in/p2.txt --> in/R.TMP"}),
     "",
     {{"R.TMP", kParts.substr(0, 1000) + std::string(2000, '\xFF')},
      {"R.DEC", "1001,3000\r\n"},
      {"in/R.TMP", std::string(1000, '\xFF') + kParts.substr(1000, 1000) + std::string(1000, '\xFF')},
      {"in/R.DEC", "1,1000\r\n2001,3000\r\n"}}},
    {"StandardInputAmongFiles",
     {{"a.txt", kA}, {"b.txt", kB}},
     {"--", "a.txt", "-", "b.txt"},
     Lines({"Decoded:  a.txt --> HELLO.TXT", "Decoded:  - --> C", "Decoded:  b.txt --> WORLD.BIN"}),
     "",
     {{"HELLO.TXT", kHello}, {"WORLD.BIN", kWorld}, {"C", "C"}},
     0,
     false,
     EncodeFile("c", "C")},
    {"AMissingOperandAmongGoodOnes",
     {{"a.txt", kA}, {"b.txt", kB}},
     {"--", "a.txt", "nope.txt", "in/nope.txt", "b.txt"},
     Lines({"Decoded:  a.txt --> HELLO.TXT", "No files found to match (nope.txt)",
            "Cannot open sourcefile (in/nope.txt) [reason:2]", "Decoded:  b.txt --> WORLD.BIN"}) +
         kOneError,
     "",
     {{"HELLO.TXT", kHello}, {"WORLD.BIN", kWorld}}},
    {"OneSummaryForTheRun",
     {{"a.txt", kBadCrc}, {"b.txt", kCut}},
     {"--", "a.txt", "b.txt"},
     Lines({"Corrupt Jexo binary - CRC mismatchDecoded:  a.txt --> BAD", "Unexpected eof in Jexo-encoded file",
            "Jexodecode failed (reason: 1)", "", "2 error(s) during decoding.", "1 file(s) with errors stored to disk"}),
     "",
     {{"BAD", kHello}, {"DECODE.TMP", ""}}},
    {"TheSwitchAmongOperands",
     {{"a.txt", EncodeFile("z", "Z")}},
     {"-q", "/a", "a.txt"},
     Lines({"Decode file: (a.txt)", "", "Trigger: =jbegin line=128 size=1 name=z", "DesFileName = (Z)",
            "Jexodecoder started...", "Last line.",
            "Endline (1 bytes): =jend size=1 crc32=" + testenc::Hex8(testenc::BitwiseCrc32("Z")),
            "Included CRC: $" + testenc::Hex8(testenc::BitwiseCrc32("Z")) + " - calculated CRC: $" +
                testenc::Hex8(testenc::BitwiseCrc32("Z")),
            "Jexodecoder: Job done. 1 bytes written. CRC: $" + testenc::Hex8(testenc::BitwiseCrc32("Z")) + " ",
            "Jexodecode successful"}),
     "",
     {{"Z", "Z"}},
     0,
     true},

    // "--" ends the options: what follows is an operand, whatever it looks like.
    {"DoubleDashMakesAnOptionAFileName",
     {{"--strict", kA}, {"-q", kB}},
     {"--", "--strict", "-q"},
     Lines({"Decoded:  --strict --> HELLO.TXT", "Decoded:  -q --> WORLD.BIN"}),
     "",
     {{"HELLO.TXT", kHello}, {"WORLD.BIN", kWorld}}},
    {"DoubleDashBeforeTheSwitchMakesItAPath",
     {},
     {"--", "/a"},
     Lines({"Cannot open sourcefile (/a) [reason:2]"}) + kOneError,
     "",
     {}},
    {"DashIsStandardInputBehindDoubleDash", {}, {"--", "-"}, Lines({"Decoded:  - --> C"}), "", {{"C", "C"}}, 0, false,
     EncodeFile("c", "C")},

    // Usage errors of the GNU reading: on standard error only.
    {"UnknownOption", {{"a.txt", kA}}, {"-q", "--bogus", "a.txt"}, "",
     "jexodec: unrecognized option: --bogus\nTry 'jexodec --help' for more information.\n", {}, 1, true},
    {"UnknownShortOption", {{"a.txt", kA}}, {"-q", "-x", "a.txt"}, "",
     "jexodec: invalid option: -x\nTry 'jexodec --help' for more information.\n", {}, 1, true},
    {"NoOperand", {}, {"-q"}, "", "jexodec: missing operand\nTry 'jexodec --help' for more information.\n", {}, 1, true},
    {"StrictUsageErrorIsTwo", {}, {"--strict"}, "",
     "jexodec: missing operand\nTry 'jexodec --help' for more information.\n", {}, 2, true},
    {"OutputDirWithoutItsArgument", {}, {"a.txt", "-o"}, "",
     "jexodec: option requires an argument: -o\nTry 'jexodec --help' for more information.\n", {}, 1, true},
    {"FlagWithAnArgument", {}, {"--strict=yes", "a.txt"}, "",
     "jexodec: option doesn't allow an argument: --strict=yes\nTry 'jexodec --help' for more information.\n", {}, 1,
     true},
    {"JsonWithoutList", {}, {"--json", "a.txt"}, "",
     "jexodec: option needs --list: --json\nTry 'jexodec --help' for more information.\n", {}, 1, true},
};
// CliCaseName makes each row's name part of the test's name, as in
// Operands/CommandLine.Run/TwoOperands. GoogleTest therefore needs names that are unique within a
// table and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Operands, CommandLine, testing::ValuesIn(kOperandCases),
                         CliCaseName);

// With -q the banner and the success lines go, while errors and the summary stay, so each row sets
// `quiet` to true. QuietKeepsErrorsAndTheSummary counts two errors: the wrong CRC, whose file is
// still stored as BAD, and the name already taken, where HELLO.TXT keeps "precious" and the
// decoded data stays in DECODE.TMP. The CRC message has no line end, so the next error follows on
// its line. In QuietKeepsNoFilesFound no summary follows, as a pattern without a match is not
// counted as an error.
const CliCase kQuietCases[] = {
    {"QuietSuccessPrintsNothing", {{"a.txt", kA}}, {"-q", "a.txt"}, "", "", {{"HELLO.TXT", kHello}}, 0, true},
    {"QuietLongForm", {{"a.txt", kA}}, {"--quiet", "a.txt"}, "", "", {{"HELLO.TXT", kHello}}, 0, true},
    {"QuietPartsPrintNothing",
     {{"p.txt", kPart1 + kPart1 + kPart2 + kPart3}},
     {"-q", "p.txt"},
     "",
     "",
     {{"R.BIN", kParts}},
     0,
     true},
    {"QuietKeepsErrorsAndTheSummary",
     {{"a.txt", kBadCrc + kA}, {"HELLO.TXT", "precious"}},
     {"-q", "a.txt"},
     Lines({"Corrupt Jexo binary - CRC mismatchFile exists already: (HELLO.TXT)", "", "2 error(s) during decoding.",
            "1 file(s) with errors stored to disk"}),
     "",
     {{"BAD", kHello}, {"DECODE.TMP", kHello}},
     0,
     true},
    {"QuietKeepsNoFilesFound", {}, {"-q", "*.zip"}, Lines({"No files found to match (*.zip)"}), "", {}, 0, true},
};
// The prefix has to differ from Operands, since both tables instantiate the same suite in this
// file.
INSTANTIATE_TEST_SUITE_P(Quiet, CommandLine, testing::ValuesIn(kQuietCases),
                         CliCaseName);

}  // namespace
