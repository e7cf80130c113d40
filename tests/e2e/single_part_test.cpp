/*
 * Runs the jexodec program in scratch directories on messages made by the test encoder, and
 * compares its output and the files left behind with exact expectations. One table of cases goes
 * through a single parameterised test: its rows hold the input files, the arguments and what must
 * come out. The tests behind the table call harness::Run or the shell themselves, for things such
 * as sockets, links, resource limits and a closed pipe. The strings and helpers at the top are
 * shared by both, so changing one of them moves input and expectation together.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "e2e/e2e_case.h"
#include "support/jexo_encoder.h"

namespace {

using harness::Lines;
using testenc::EncodeFile;

// The strings from here on must stay above kCases and in this order. Objects at namespace scope in
// one file are initialised in the order of their definition, and both the strings that build on
// this one and the rows of the table copy their values while that goes on. A string moved below
// its user would be read before it is constructed.
const std::string kHello = "Hello, world!\n";
// Mail headers before the encoded file and a signature behind it, so each row that uses this
// message also checks that the surrounding text is passed over without output. The announced name
// is in lower case, while the rows expect HELLO.TXT, because names are turned to upper case unless
// --keep-case is given.
const std::string kHelloMsg = "From: someone\r\nSubject: hello\r\n\r\n" + EncodeFile("hello.txt", kHello) + "-- \r\nbye\r\n";
// Computed by the test encoder's own routine and not taken from the program's output. The same
// string goes into end lines and into the expected debug output, so it has to look the way the
// program prints a CRC: eight digits with leading zeros, as in the row where crc32=1234 is shown
// as $00001234.
const std::string kHelloCrc = testenc::Hex8(testenc::BitwiseCrc32(kHello));
// The data line of kHello (14 bytes, no escapes needed).
const std::string kHelloData = testenc::EncodeDataLines(kHello);

// The empty entry gives the blank line that comes before the count. It is appended to the messages
// of a row with exactly one counted error. Rows with another count, or with the line about files
// stored to disk behind the count, spell out their own ending.
const std::string kOneError = Lines({"", "1 error(s) during decoding."});

// The message comes first and the usage block follows. That block begins with a line end of its
// own, which gives the empty line between the two. The rows that expect this text also expect exit
// status 1.
std::string Usage(const std::string& message) { return Lines({message}) + harness::Usage(); }

// --help: the banner and the usage block without its leading empty line,
// then the other forms and the pointer to the manual, every line ending in a
// plain LF as other tools' help does.
std::string InLfLines(std::string crlf) {
  // Erasing one character at the place found removes the CR and leaves the LF, so "a\r\nb" becomes
  // "a\nb". Each pass takes away one CR and the search starts again from the front, so the loop
  // ends once no CR stands before an LF. A CR followed by anything else stays.
  for (size_t at; (at = crlf.find("\r\n")) != std::string::npos;) crlf.erase(at, 1);
  return crlf;
}
// substr(2) drops the two characters CR LF with which the usage block starts. Everything is put
// together with CR LF ends first and converted in one go, so an entry added to the list needs no
// line end of its own. The text has to follow the program's help word for word, blanks included.
const std::string kHelp = InLfLines(harness::Banner() + harness::Usage().substr(2) +
                                    Lines({"jexodec -                    (the messages from standard input)",
                                           "jexodec -h | --help          (this text)",
                                           "jexodec -V | --version       (the version alone)", "",
                                           "jexodec [OPTION]... FILE|PATTERN|-...  (with any option below: several operands)",
                                           "  -o, --output-dir=DIR  decoded and working files go into DIR, which must exist",
                                           "      --strict          exit status 0 all good, 1 an error or nothing found,",
                                           "                        2 a usage error, 3 files in parts left incomplete;",
                                           "                        errors also on standard error",
                                           "      --list [DIR]...   list the files in parts waiting in DIR (default .)",
                                           "      --json            with --list: one JSON object a line",
                                           "  -q, --quiet           no banner and no success lines; errors still shown",
                                           "      --keep-case       decoded files keep the case of their announced names",
                                           "  -c, --stdout          single-part files to standard output, messages to",
                                           "                        standard error",
                                           "      --                every argument behind it is an operand",
                                           "  /a                    all debug output", "",
                                           "The messages, the files left in the output directory and the exit status",
                                           "are explained in the manual: man jexodec"}));

// 4097 distinct-looking bytes; its encoding ends in a block of one byte.
const std::string kBig = testenc::RandomBytes(4097, 5);

// Larger than the write buffer, and than a run of plain reads decodes at once.
const std::string kHuge = testenc::RandomBytes(3 * 1048576 + 1000, 6);

// A file whose encoding stops after `n` bytes of `data`, without an end line.
std::string Truncated(const std::string& name, const std::string& data, size_t n) {
  // The header announces the length of all the data, though only the first n bytes are encoded:
  // Truncated("t", kBig, 4095) says size=4097 and carries 4095 bytes. With n equal to the length,
  // the data is complete and just the end line is lacking. Since the text ends after a data line,
  // a caller can append lines of its own to make the decode fail in another way.
  return "=jbegin line=128 size=" + std::to_string(data.size()) + " name=" + name + "\r\n" +
         testenc::EncodeDataLines(data.substr(0, n));
}

// A row gives the test's name, the input files, the arguments, the expected output without the
// banner, the files expected beside the input, and the exit status where it matters. Input files
// are not repeated in the expected ones. Rows with decoding errors give no status, usage errors
// give 1. Expected bytes follow from the encoding: a character stands for its code less 42, so 'A'
// (0x41) gives 0x17, and after '=' another 64 is taken off, so "=j" gives 0x6A - 42 - 64 = 0. That
// is why "=jend" without a blank decodes to 00 3B 44 3A.
const E2ECase kCases[] = {
    // The command line.
    {"NoArgument", {}, {}, Usage("Missing parameter (filename or filename*.* required) !"), {}, 1},
    {"ThreeArguments", {{"a.txt", kHelloMsg}}, {"a.txt", "/a", "x"}, Usage("Illegal additional parameters !"), {}, 1},
    {"ArgumentBeyond259Characters",
     {},
     {std::string(260, 'p')},
     Usage("Parameter too long (at most 259 characters) !"),
     {},
     1},
    // Beside a second argument they are patterns, as any other text.
    {"HelpBesideASwitchIsAPattern", {}, {"--help", "/a"}, Lines({"No files found to match (--help)"}), {}},
    {"VersionBesideAnArgumentIsAPattern", {}, {"-V", "x"}, Lines({"No files found to match (-V)"}), {}},
    {"HelpAsTheSecondArgumentIsIgnored", {{"a.txt", kHelloMsg}}, {"a.txt", "--help"}, Lines({"Decoded:  a.txt --> HELLO.TXT"}), {{"HELLO.TXT", kHello}}},
    {"FileNamedLikeAnOptionThroughItsPath",
     {{"--help", kHelloMsg}},
     {"./--help"},
     Lines({"Decoded:  ./--help --> ./HELLO.TXT"}),
     {{"HELLO.TXT", kHello}}},
    // "-" is standard input (here empty); a file of that name is met through
    // its path or a pattern.
    {"DashReadsStandardInputNotAFileNamedDash", {{"-", kHelloMsg}}, {"-"}, "", {}},
    {"FileNamedDashThroughItsPath", {{"-", kHelloMsg}}, {"./-"}, Lines({"Decoded:  ./- --> ./HELLO.TXT"}), {{"HELLO.TXT", kHello}}},
    {"FileNamedDashThroughAPattern", {{"-", kHelloMsg}}, {"?"}, Lines({"Decoded:  - --> HELLO.TXT"}), {{"HELLO.TXT", kHello}}},
    {"Argument259CharactersIsSearched",
     {},
     {std::string(259, 'p')},
     Lines({"No files found to match (" + std::string(259, 'p') + ")"}),
     {}},

    // Selecting the input files.
    {"OneFile", {{"post1.txt", kHelloMsg}}, {"post1.txt"}, Lines({"Decoded:  post1.txt --> HELLO.TXT"}), {{"HELLO.TXT", kHello}}},
    {"PatternInSortedOrder",
     {{"b.txt", EncodeFile("two.bin", "2")}, {"a.txt", EncodeFile("one.bin", "1")}, {"c.doc", EncodeFile("x", "x")}},
     {"*.txt"},
     Lines({"Decoded:  a.txt --> ONE.BIN", "Decoded:  b.txt --> TWO.BIN"}),
     {{"ONE.BIN", "1"}, {"TWO.BIN", "2"}}},
    {"PatternIgnoresCase", {{"Post1.txt", kHelloMsg}}, {"*.TXT"}, Lines({"Decoded:  Post1.txt --> HELLO.TXT"}), {{"HELLO.TXT", kHello}}},
    {"NameWithoutDotMatchesDotStar", {{"post1", kHelloMsg}}, {"post1.*"}, Lines({"Decoded:  post1 --> HELLO.TXT"}), {{"HELLO.TXT", kHello}}},
    {"NothingMatches", {{"a.txt", kHelloMsg}}, {"*.zip"}, Lines({"No files found to match (*.zip)"}), {}},
    {"SlashNamesOneFileAndOutputDir",
     {{"news/post1.txt", kHelloMsg}},
     {"news/post1.txt"},
     Lines({"Decoded:  news/post1.txt --> news/HELLO.TXT"}),
     {{"news/HELLO.TXT", kHello}}},
    {"BackslashNamesOneFileAndOutputDir",
     {{"news/post1.txt", kHelloMsg}},
     {"news\\post1.txt"},
     Lines({"Decoded:  news\\post1.txt --> news\\HELLO.TXT"}),
     {{"news/HELLO.TXT", kHello}}},
    {"PatternWithSeparatorIsNotSearched",
     {{"news/post1.txt", kHelloMsg}},
     {"news/*.txt"},
     Lines({"Cannot open sourcefile (news/*.txt) [reason:2]"}) + kOneError,
     {}},
    {"DirectoryAsTheFile", {{"news/", ""}}, {"news/"}, Lines({"Cannot open sourcefile (news/) [reason:21]"}) + kOneError, {}},
    {"SwitchGivenFirstNamesAFileAtTheRoot",
     {{"POST1.TXT", kHelloMsg}},
     {"/a", "POST1.TXT"},
     Lines({"Cannot open sourcefile (/a) [reason:2]"}) + kOneError,
     {}},
    {"HiddenDirectoryFifoAndExeEntriesAreSkipped",
     {{".hidden.txt", kHelloMsg},
      {"dir.txt/", ""},
      {"pipe.txt", "<fifo>"},
      {"prog.exe", EncodeFile("p1", "1")},
      {"a.exe.txt", EncodeFile("p2", "2")},
      {"x.exes", EncodeFile("p3", "3")},
      {"PROG.EXE", EncodeFile("big.bin", "B")},
      {"ok.txt", EncodeFile("ok.bin", "K")}},
     {"*"},
     Lines({"Decoded:  PROG.EXE --> BIG.BIN", "Decoded:  ok.txt --> OK.BIN"}),
     {{"BIG.BIN", "B"}, {"OK.BIN", "K"}}},
    {"NoTriggerLinePrintsNothing", {{"a.txt", "just text\r\n=JBEGIN x\r\n =jbegin y\r\n=jbegin\r\n"}}, {"a.txt", "/a"}, Lines({"Decode file: (a.txt)"}), {}},
    {"EmptySourceFile", {{"a.txt", ""}}, {"a.txt"}, "", {}},

    // The switch argument.
    {"UpperCaseSwitchIsNoSwitch", {{"a.txt", kHelloMsg}}, {"a.txt", "/A"}, Lines({"Decoded:  a.txt --> HELLO.TXT"}), {{"HELLO.TXT", kHello}}},
    {"OtherWordsAreIgnored", {{"a.txt", kHelloMsg}}, {"a.txt", "-a"}, Lines({"Decoded:  a.txt --> HELLO.TXT"}), {{"HELLO.TXT", kHello}}},
    {"DebugOutputOfOneDecode",
     {{"a.txt", kHelloMsg}},
     {"a.txt", "x/ab"},
     Lines({"Decode file: (a.txt)", "", "Trigger: =jbegin line=128 size=14 name=hello.txt", "DesFileName = (HELLO.TXT)",
            "Jexodecoder started...", "Last line.",
            "Endline (14 bytes): =jend size=14 crc32=" + kHelloCrc,
            "Included CRC: $" + kHelloCrc + " - calculated CRC: $" + kHelloCrc,
            "Jexodecoder: Job done. 14 bytes written. CRC: $" + kHelloCrc + " ", "Jexodecode successful",
            "Decoded:  a.txt --> HELLO.TXT"}),
     {{"HELLO.TXT", kHello}}},
    {"NoDecodeFileLineForANamedPath",
     {{"in/a.txt", "=jbegin line=2 size=1 name=z\r\n" + testenc::EncodeDataLines("Z") + "=jend \r\n"}},
     {"in/a.txt", "/all"},
     Lines({"", "Trigger: =jbegin line=2 size=1 name=z", "DesFileName = (Z)", "Jexodecoder started...", "Last line.",
            "Endline (1 bytes): =jend ", "Jexodecoder: Job done. 1 bytes written. CRC: $" +
            testenc::Hex8(testenc::BitwiseCrc32("Z")) + " ", "Jexodecode successful", "Decoded:  in/a.txt --> in/Z"}),
     {{"in/Z", "Z"}}},

    // The trigger line and the names it gives.
    {"TwoFilesInOneSource",
     {{"a.txt", EncodeFile("one", "111") + "text\r\n" + EncodeFile("two.dat", "22")}},
     {"a.txt"},
     Lines({"Decoded:  a.txt --> ONE", "Decoded:  a.txt --> TWO.DAT"}),
     {{"ONE", "111"}, {"TWO.DAT", "22"}}},
    {"NamePathIsReducedToItsLastComponent",
     {{"a.txt", EncodeFile("../../etc/evil", "e") + EncodeFile("C:\\x\\y.z", "y")}},
     {"a.txt"},
     Lines({"Decoded:  a.txt --> EVIL", "Decoded:  a.txt --> Y.Z"}),
     {{"EVIL", "e"}, {"Y.Z", "y"}}},
    {"MissingFieldsRejectTheTriggerLine",
     {{"a.txt", "=jbegin line=1 size=1\r\n=jbegin name=a size=1 line=1\r\n=jbegin size=1 name=b\r\n" + kHelloData + "=jend\r\n"}},
     {"a.txt"},
     Lines({"'name=' not found in =jbegin line. (=jbegin line=1 size=1)", "'size=' not found in =jbegin line. (=jbegin )",
            "'line=' not found in =jbegin line. (=jbegin size=1 )", "", "3 error(s) during decoding."}),
     {}},
    {"EmptyNameLeavesTheDataInDecodeTmp",
     {{"a.txt", EncodeFile("", "q")}},
     {"a.txt"},
     Lines({"Cannot create target file () [reason: 2]"}) + kOneError,
     {{"DECODE.TMP", "q"}}},
    {"EmptyNameInAnOutputDir",
     {{"in/a.txt", EncodeFile("x/", "q")}},
     {"in/a.txt"},
     Lines({"File exists already: (in/)"}) + kOneError,
     {{"in/DECODE.TMP", "q"}}},
    {"ExistingTargetIsNeverReplaced",
     {{"a.txt", kHelloMsg}, {"HELLO.TXT", "precious"}},
     {"a.txt"},
     Lines({"File exists already: (HELLO.TXT)"}) + kOneError,
     {{"DECODE.TMP", kHello}}},
    {"SameArticleTwice",
     {{"a.txt", kHelloMsg + kHelloMsg}},
     {"a.txt"},
     Lines({"Decoded:  a.txt --> HELLO.TXT", "File exists already: (HELLO.TXT)"}) + kOneError,
     {{"HELLO.TXT", kHello}, {"DECODE.TMP", kHello}}},
    {"DesFileCannotBeCreatedEndsTheSource",
     {{"a.txt", kHelloMsg + EncodeFile("second", "2")}, {"DECODE.TMP/", ""}},
     {"a.txt"},
     Lines({"AutoDecode: Cannot create DesFile (DECODE.TMP)"}) + kOneError,
     {}},
    {"OverlongNameIsPassedOver",
     {{"a.txt", EncodeFile(std::string(300, 'n'), "1") + EncodeFile("ok", "2")}},
     {"a.txt"},
     Lines({"Name too long, a path holds at most 259 characters: (" + std::string(300, 'N') + ")",
            "Decoded:  a.txt --> OK"}) + kOneError,
     {{"OK", "2"}}},
    {"TriggerLineBeyond8191CharactersGoesOnAsTheNextLine",
     // The first 8191 characters make the trigger line; the rest is the data line.
     {{"a.txt", "=jbegin line=9 size=2 " + std::string(8191 - 22 - 7, '_') + "name=ab" + testenc::EncodeDataLines("XY") +
                    "=jend size=2\r\n"}},
     {"a.txt"},
     Lines({"Decoded:  a.txt --> AB"}),
     {{"AB", "XY"}}},
    {"OverlongTriggerRestIsScannedAsText",
     {{"a.txt", "=jbegin line=9 size=2 name=" + std::string(8191 - 27, 'w') + EncodeFile("tail", "T")}},
     {"a.txt"},
     Lines({"Name too long, a path holds at most 259 characters: (" + std::string(8191 - 27, 'W') + ")",
            "Decoded:  a.txt --> TAIL"}) + kOneError,
     {{"TAIL", "T"}}},

    // The decoder's results.
    {"SizeZeroFile",
     {{"a.txt", "=jbegin line=128 size=0 name=empty\r\n=jend size=0 crc32=00000000\r\n"}},
     {"a.txt"},
     Lines({"Decoded:  a.txt --> EMPTY"}),
     {{"EMPTY", ""}}},
    {"MissingEndLine",
     {{"a.txt", Truncated("t", "abc", 3)}},
     {"a.txt"},
     Lines({"Unexpected eof in Jexo-encoded file", "Jexodecode failed (reason: 1)"}) + kOneError,
     {{"DECODE.TMP", ""}}},
    {"TriggerAmongTheDataLinesSkipsTheNextFile",
     {{"a.txt", Truncated("t", "abc", 3) + EncodeFile("lost", "L") + EncodeFile("found", "F")}},
     {"a.txt"},
     Lines({"Unexpected =jbegin in Jexo-encoded file", "Jexodecode failed (reason: 1)", "Decoded:  a.txt --> FOUND"}) +
         kOneError,
     {{"FOUND", "F"}}},
    {"FailedDecodeThenAnotherFile",
     {{"a.txt", "=jbegin line=9 size=2 name=bad\r\nab=\r\n=jend\r\n" + EncodeFile("good", "G")}},
     {"a.txt"},
     Lines({"Jexodecode failed (reason: 2)", "Decoded:  a.txt --> GOOD"}),
     {{"GOOD", "G"}}},
    {"EndSizeMismatchReportedAndFileStillMoved",
     {{"a.txt", "=jbegin line=9 size=14 name=h\r\n" + kHelloData + "=jend size=13 crc32=00000000\r\n"}},
     {"a.txt"},
     Lines({"Corrupt Jexo binary - endsize mismatch", "Decoded:  a.txt --> H", "", "1 error(s) during decoding.",
            "1 file(s) with errors stored to disk"}),
     {{"H", kHello}}},
    {"CrcMismatchHasNoLineEnd",
     {{"a.txt", "=jbegin line=9 size=14 name=h\r\n" + kHelloData + "=jend crc32=1234\r\n"}},
     {"a.txt", "/a"},
     Lines({"Decode file: (a.txt)", "", "Trigger: =jbegin line=9 size=14 name=h", "DesFileName = (H)",
            "Jexodecoder started...", "Endline (14 bytes): =jend crc32=1234",
            "Included CRC: $00001234 - calculated CRC: $" + kHelloCrc,
            "Corrupt Jexo binary - CRC mismatchJexodecode successful", "Decoded:  a.txt --> H", "",
            "1 error(s) during decoding.", "1 file(s) with errors stored to disk"}),
     {{"H", kHello}}},
    {"PcrcBeforeCrcIsTheIncludedCrc",
     {{"a.txt", "=jbegin line=9 size=14 name=h\r\n" + kHelloData + "=jend pcrc32=" + kHelloCrc + " crc32=0\r\n"}},
     {"a.txt"},
     Lines({"Decoded:  a.txt --> H"}),
     {{"H", kHello}}},
    {"LengthMismatchAgainstTriggerSize",
     {{"a.txt", "=jbegin line=9 size=15 name=h\r\n" + kHelloData + "=jend size=14 crc32=" + kHelloCrc + "\r\n"}},
     {"a.txt"},
     Lines({"Corrupt Jexo binary - size mismatch", "Decoded:  a.txt --> H", "", "1 error(s) during decoding.",
            "1 file(s) with errors stored to disk"}),
     {{"H", kHello}}},
    {"WrongSizeAndWrongCrcReportOnlyTheSize",
     {{"a.txt", "=jbegin line=9 size=14 name=h\r\n" + kHelloData + "=jend size=1 crc32=1\r\n"}},
     {"a.txt"},
     Lines({"Corrupt Jexo binary - endsize mismatch", "Decoded:  a.txt --> H", "", "1 error(s) during decoding.",
            "1 file(s) with errors stored to disk"}),
     {{"H", kHello}}},
    {"EndPrefixWithoutBlankIsData",
     {{"a.txt", "=jbegin line=9 size=4 name=h\r\n=jend\r\n=jend size=4\r\n"}},
     {"a.txt"},
     Lines({"Decoded:  a.txt --> H"}),
     {{"H", std::string("\x00\x3B\x44\x3A", 4)}}},
    {"CarriageReturnsInsideDataLines",
     // CR LF keeps an earlier CR as data (E3); LF alone drops the text from the CR on.
     {{"a.txt", "=jbegin line=9 size=5 name=h\r\nA\rB\r\nC\rD\nE\r\n=jend size=5\r\n"}},
     {"a.txt"},
     Lines({"Decoded:  a.txt --> H"}),
     {{"H", "\x17\xE3\x18\x19\x1B"}}},
    {"LastLineInDebugModeForShortReadsOnly",
     {{"a.txt", "=jbegin line=3 size=5 name=h\r\nAAA\r\nAA\r\n\r\n=jend \r\n"}},
     {"a.txt", "/a"},
     Lines({"Decode file: (a.txt)", "", "Trigger: =jbegin line=3 size=5 name=h", "DesFileName = (H)",
            "Jexodecoder started...", "Last line.", "Last line.", "Endline (5 bytes): =jend ",
            "Jexodecoder: Job done. 5 bytes written. CRC: $" + testenc::Hex8(testenc::BitwiseCrc32("\x17\x17\x17\x17\x17")) + " ",
            "Jexodecode successful", "Decoded:  a.txt --> H"}),
     {{"H", "\x17\x17\x17\x17\x17"}}},

    // The 4096-byte blocks, as they show in DECODE.TMP after a failed decode.
    {"FailedDecodeKeepsOnlyFullBlocks",
     {{"a.txt", Truncated("t", kBig, 4097)}},
     {"a.txt"},
     Lines({"Unexpected eof in Jexo-encoded file", "Jexodecode failed (reason: 1)"}) + kOneError,
     {{"DECODE.TMP", kBig.substr(0, 4096)}}},
    {"FailedDecodeBelowOneBlockLeavesDecodeTmpEmpty",
     {{"a.txt", Truncated("t", kBig, 4095)}},
     {"a.txt"},
     Lines({"Unexpected eof in Jexo-encoded file", "Jexodecode failed (reason: 1)"}) + kOneError,
     {{"DECODE.TMP", ""}}},
    {"DanglingEscapeAfterAFullBlock",
     {{"a.txt", Truncated("t", kBig, 4096) + "AB=\r\n=jend\r\n"}},
     {"a.txt"},
     Lines({"Jexodecode failed (reason: 2)"}),
     {{"DECODE.TMP", kBig.substr(0, 4096)}}},
    {"FailedDecodeBeyondTheWriteBuffer",
     {{"a.txt", Truncated("t", kHuge, 2 * 1048576 + 5000)}},
     {"a.txt"},
     Lines({"Unexpected eof in Jexo-encoded file", "Jexodecode failed (reason: 1)"}) + kOneError,
     {{"DECODE.TMP", kHuge.substr(0, 2 * 1048576 + 4096)}}},
    {"DanglingEscapeBeyondTheWriteBuffer",
     {{"a.txt", Truncated("t", kHuge, 1572864 + 77) + "AB=\r\n=jend\r\n"}},
     {"a.txt"},
     Lines({"Jexodecode failed (reason: 2)"}),
     {{"DECODE.TMP", kHuge.substr(0, 1572864)}}},
    {"WholeFileBeyondTheWriteBuffer",
     {{"a.txt", EncodeFile("h", kHuge, 128, "\n")}},
     {"a.txt"},
     Lines({"Decoded:  a.txt --> H"}),
     {{"H", kHuge}}},
    {"ExactlyOneBlock", {{"a.txt", EncodeFile("b", kBig.substr(0, 4096))}}, {"a.txt"}, Lines({"Decoded:  a.txt --> B"}), {{"B", kBig.substr(0, 4096)}}},
    {"OneBlockAndOneByte", {{"a.txt", EncodeFile("b", kBig)}}, {"a.txt"}, Lines({"Decoded:  a.txt --> B"}), {{"B", kBig}}},

    // A physical data line of 5000 characters arrives as reads of 4096 and 904.
    {"LongLineFirstReadEndsInEscape",
     {{"a.txt", "=jbegin line=9 size=1 name=h\r\n" + std::string(4095, 'A') + "=" + std::string(904, 'B') + "\r\n=jend\r\n"}},
     {"a.txt"},
     Lines({"Jexodecode failed (reason: 2)"}),
     {{"DECODE.TMP", ""}}},
    {"LongLineSecondReadIsAnEndLine",
     {{"a.txt", "=jbegin line=9 size=4096 name=h\r\n" + std::string(4096, 'A') + "=jend size=4096\r\n"}},
     {"a.txt"},
     Lines({"Decoded:  a.txt --> H"}),
     {{"H", std::string(4096, '\x17')}}},
    {"LongLineSecondReadBeginsWithTwoDots",
     {{"a.txt", "=jbegin line=9 size=4098 name=h\r\n" + std::string(4096, 'A') + "..A\r\n=jend size=4098\r\n"}},
     {"a.txt"},
     Lines({"Decoded:  a.txt --> H"}),
     {{"H", std::string(4096, '\x17') + "\x04\x17"}}},

    // Bad input.
    {"BinaryGarbage",
     {{"a.txt", testenc::RandomBytes(100000, 3)}},
     {"a.txt"},
     "",
     {}},
    // Sizes beyond 32 bits keep their values: cut to 32 bits, 2^32 + 14 would
    // pass as the 14 bytes decoded.
    {"TriggerSizeBeyond2To32",
     {{"a.txt", "=jbegin line=9 size=4294967310 name=h\r\n" + kHelloData + "=jend size=14 crc32=" + kHelloCrc + "\r\n"}},
     {"a.txt"},
     Lines({"Corrupt Jexo binary - size mismatch", "Decoded:  a.txt --> H", "", "1 error(s) during decoding.",
            "1 file(s) with errors stored to disk"}),
     {{"H", kHello}}},
    {"EndSizeBeyond2To32",
     {{"a.txt", "=jbegin line=9 size=14 name=h\r\n" + kHelloData + "=jend size=4294967310 crc32=" + kHelloCrc + "\r\n"}},
     {"a.txt"},
     Lines({"Corrupt Jexo binary - endsize mismatch", "Decoded:  a.txt --> H", "", "1 error(s) during decoding.",
            "1 file(s) with errors stored to disk"}),
     {{"H", kHello}}},
    {"NumbersBeyond32Bits",
     {{"a.txt", "=jbegin line=-99999999999 size=18446744073709551617 name=n\r\n" + kHelloData + "=jend \r\n"}},
     {"a.txt"},
     Lines({"Corrupt Jexo binary - size mismatch", "Decoded:  a.txt --> N", "", "1 error(s) during decoding.",
            "1 file(s) with errors stored to disk"}),
     {{"N", kHello}}},
};

// The fixture adds nothing of its own; it exists to give the cases a suite name and the parameter
// type.
class SinglePart : public testing::TestWithParam<E2ECase> {};

// The one body for all rows of the table. A new case therefore needs a new row and no new code, as
// long as files, arguments, output and status can describe it; whatever needs more gets a test of
// its own further down.
TEST_P(SinglePart, ExactOutputAndFiles) { RunCase(GetParam()); }

// The row's name becomes the end of the test's name, so it must be unique in the table and consist
// of letters, digits and underscores. GoogleTest refuses duplicates and other characters when the
// tests are registered.
INSTANTIATE_TEST_SUITE_P(Cases, SinglePart, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<E2ECase>& i) { return std::string(i.param.name); });

TEST(CommandLine, VersionAloneIsOneLineWithoutTheBanner) {
  // One directory serves both spellings, so a file left behind by either run would still be there
  // for the check after the loop.
  harness::ScratchDir dir;
  for (const char* arg : {"--version", "-V"}) {
    harness::RunResult r = harness::Run(dir.path, {arg});
    // Compared with a plain string and not with Lines(), because this line ends in LF alone. The
    // version number is written out here, so the test has to change along with the program's
    // version.
    EXPECT_EQ(r.out, "jexodec 1.2\n") << arg;
    EXPECT_EQ(r.status, 0) << arg;
  }
  EXPECT_EQ(harness::Snapshot(dir.path), harness::Files{});
}

TEST(CommandLine, HelpAloneInLfLines) {
  harness::ScratchDir dir;
  for (const char* arg : {"--help", "-h"}) {
    harness::RunResult r = harness::Run(dir.path, {arg});
    // The spelling is added to the failure message, since both runs go through the same line and
    // could not be told apart otherwise.
    EXPECT_EQ(r.out, kHelp) << arg;
    // Help that was asked for is ordinary output: it goes to standard output, with exit status 0,
    // and nothing may appear on standard error.
    EXPECT_EQ(r.err, "") << arg;
    EXPECT_EQ(r.status, 0) << arg;
  }
  EXPECT_EQ(harness::Snapshot(dir.path), harness::Files{});
}

TEST(SinglePartSystemEntries, SocketMatchedByAPatternIsSkipped) {
  harness::ScratchDir dir;
  // The socket will be a.txt and so comes before b.txt in the sorted order of a pattern's matches.
  // Decoding b.txt thus shows that the run goes on behind an entry it has skipped.
  harness::Populate(dir.path, {{"b.txt", EncodeFile("ok", "1")}});
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = dir.path + "/a.txt";
  // sun_path is a small array of fixed size. The comparison is strictly less, which leaves room
  // for the terminating zero that strcpy writes, so a long temporary directory ends the test here
  // and does not overrun the address.
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, path.c_str());
  // Binding is what creates the entry a.txt in the file system; no listen or connection is needed
  // for the pattern to meet it.
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  harness::RunResult r = harness::Run(dir.path, {"*.txt"});
  ::close(s);
  // The skipped socket is passed over without a message: the line for b.txt is all that may follow
  // the banner, and no error count is expected.
  EXPECT_EQ(r.out, harness::Banner() + Lines({"Decoded:  b.txt --> OK"}));
}

TEST(SinglePartSystemEntries, DanglingLinkIsSkippedAndReadOnlyFileIsRead) {
  harness::ScratchDir dir;
  harness::Populate(dir.path, {{"b.txt", EncodeFile("ok", "1")}});
  // The link's target is looked up in the scratch directory, where nothing is called "nowhere".
  // The directory listing shows a.txt, but following the link finds no file.
  ASSERT_EQ(::symlink("nowhere", (dir.path + "/a.txt").c_str()), 0);
  // Mode 0444 takes the write permission away from the input. The decode must still succeed, which
  // it could not do for an ordinary user if the source were opened for writing as well.
  ASSERT_EQ(::chmod((dir.path + "/b.txt").c_str(), 0444), 0);
  harness::RunResult r = harness::Run(dir.path, {"*.txt"});
  EXPECT_EQ(r.out, harness::Banner() + Lines({"Decoded:  b.txt --> OK"}));
}

// A file-size limit makes the write fail for real: in the middle of a whole
// message, and behind the end of a message that is cut short (the blocks
// handed to the file before the end of the input must be written before the
// decode reports its own failure). A file of 12 MiB is written by its writer
// thread, which learns of the failure while the decoder is buffers ahead:
// the same message, the same bytes left behind.
struct WriteFailureCase {
  // Used as the end of the test's name and by PrintTo, so it follows the same rules as the names
  // in kCases.
  const char* name;
  // Length in bytes of the decoded data, not of the encoded message.
  size_t size;
  // The largest file the program may write, in bytes. It has to be smaller than size, or the write
  // would not fail, and it is also the length expected of DECODE.TMP.
  long limit;
  // True leaves out the end line, so that the decode has a failure of its own waiting behind the
  // failed write.
  bool cut_short;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it, the
// values would appear as a dump of the structure's bytes.
void PrintTo(const WriteFailureCase& c, std::ostream* os) { *os << c.name; }

class SinglePartWriteFailure : public testing::TestWithParam<WriteFailureCase> {};

TEST_P(SinglePartWriteFailure, FileSizeLimitReportsTheFailedWrite) {
  const WriteFailureCase& k = GetParam();
  harness::ScratchDir dir;
  std::string data = testenc::RandomBytes(k.size, 9);
  // The cut message still carries all k.size bytes and lacks only its end line. Without a limit it
  // would end in "Unexpected eof" and reason 1; with the limit, the earlier write failure must be
  // reported in its place, so both kinds of message share one expectation.
  std::string msg = k.cut_short ? Truncated("t", data, k.size) : EncodeFile("big.bin", data);
  harness::Populate(dir.path, {{"a.txt", msg}});
  harness::RunResult r = harness::Run(dir.path, {"a.txt"}, k.limit);
  // Code 27 is EFBIG on Linux, the error of a write beyond the file-size limit. The kernel also
  // sends SIGXFSZ there, whose default action ends the process, so this output can appear only if
  // the program does not leave that signal at its default. Reason 3 is the failed write, as
  // opposed to 1 for a missing end.
  EXPECT_EQ(r.out, harness::Banner() + Lines({"Error in writing decoded file (code=27)", "Jexodecode failed (reason: 3)"}) +
                       kOneError);
  // The error is counted in the output, but without --strict it does not change the exit status.
  EXPECT_EQ(r.status, 0);
  // No final move: what reached the disk stays under the temporary name.
  EXPECT_EQ(harness::Snapshot(dir.path),
            (harness::Files{{"a.txt", msg}, {"DECODE.TMP", data.substr(0, static_cast<size_t>(k.limit))}}));
}

// The small limit is exactly two blocks (8192 = 2 * 4096). The large one falls inside a block:
// 1220 blocks make 4997120 bytes, and 2880 more fit before 5000000. So there the file must be
// filled up to the limit itself and not just to the last whole block. 12 << 20 is 12582912 bytes,
// the size that brings in the writer thread.
INSTANTIATE_TEST_SUITE_P(Sizes, SinglePartWriteFailure,
                         testing::Values(WriteFailureCase{"Small", 20000, 8192, false},
                                         WriteFailureCase{"SmallCutShort", 20000, 8192, true},
                                         WriteFailureCase{"WriterThread", 12 << 20, 5000000, false},
                                         WriteFailureCase{"WriterThreadCutShort", 12 << 20, 5000000, true}),
                         [](const testing::TestParamInfo<WriteFailureCase>& i) { return std::string(i.param.name); });

// A large file's disk blocks are reserved ahead of its writes, towards its
// announced size; a decode that stops early leaves the same bytes as ever,
// and no blocks reserved behind them.
TEST(SinglePartLargeFile, FailedDecodeGivesTheReservedBlocksBack) {
  harness::ScratchDir dir;
  const std::string data = testenc::RandomBytes(12 << 20, 12);
  // 3 MiB and 77 bytes: the decode is to stop 77 bytes into a block, so that whole blocks and the
  // unfinished rest can be told apart in what is left on disk.
  const size_t stop = (3 << 20) + 77;
  std::string msg = Truncated("t", data.substr(0, stop), stop);
  // Truncated() was given just the first part and announced 3145805 bytes. Everything before "
  // name=" is replaced by a header with the full 12582912, because the announced size is what the
  // reservation goes by. The search finds the header's own field, as the header stands at the very
  // front.
  msg.replace(0, msg.find(" name="), "=jbegin line=128 size=" + std::to_string(data.size()));
  // In "AB=" the escape character ends the line with nothing behind it to escape, which fails the
  // decode with reason 2. The remaining data and a proper end line follow, so the message is as
  // long as its header promises and the failure comes from the bad line, not from an early end of
  // the input.
  msg += "AB=\r\n" + testenc::EncodeDataLines(data.substr(stop)) + "=jend size=" + std::to_string(data.size()) + "\r\n";
  harness::Populate(dir.path, {{"a.txt", msg}});
  harness::RunResult r = harness::Run(dir.path, {"a.txt"});
  // The single line is the whole report: as in the table's rows with a dangling escape, no error
  // count follows reason 2.
  EXPECT_EQ(r.out, harness::Banner() + Lines({"Jexodecode failed (reason: 2)"}));
  // 3 << 20 bytes are 768 whole blocks of 4096. The 77 bytes behind them, and the two from "AB",
  // belong to a block that was never filled and do not reach the file.
  EXPECT_EQ(harness::Snapshot(dir.path), (harness::Files{{"a.txt", msg}, {"DECODE.TMP", data.substr(0, 3 << 20)}}));
  struct stat st;
  ASSERT_EQ(::stat((dir.path + "/DECODE.TMP").c_str(), &st), 0);
  // st_blocks counts units of 512 bytes. The file is 3 MiB long and may occupy up to 4 MiB, which
  // leaves 1 MiB for the file system's own rounding. A reservation kept for the announced 12 MiB
  // would be 24576 units against the 8192 allowed. The length alone would not show this, since
  // blocks can be reserved behind the end of a file.
  EXPECT_LE(static_cast<int64_t>(st.st_blocks) * 512, st.st_size + (1 << 20));
}

// A file large enough for a writer thread, under an address-space limit
// that leaves no room for the thread's stack: it is written on the one
// thread, with the same output, where the program once ended in an uncaught
// exception.
TEST(SinglePartLargeFile, DecodedOnOneThreadWhereAWriterThreadCannotStart) {
  if (harness::ProgramIsSanitized()) GTEST_SKIP() << "the sanitizers cannot run under an address-space limit";
  harness::ScratchDir dir;
  const std::string data = testenc::RandomBytes(12 << 20, 13);
  const std::string msg = testenc::EncodeFile("big.bin", data);
  harness::Populate(dir.path, {{"a.txt", msg}});
  // The third argument is the file-size limit; -1 sets none, as the complete 12 MiB file expected
  // below needs. The fourth is the address space: 16000 << 10 is 16384000 bytes, to be shared by
  // the program, its libraries, its buffers and any thread stack. The value is a balance: too low
  // and the program cannot run at all, too high and the thread starts after all, leaving the
  // fallback untested.
  harness::RunResult r = harness::Run(dir.path, {"a.txt"}, -1, 16000L << 10);
  EXPECT_EQ(r.out, harness::Banner() + Lines({"Decoded:  a.txt --> BIG.BIN"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(harness::Snapshot(dir.path), (harness::Files{{"a.txt", msg}, {"BIG.BIN", data}}));
}

TEST(SinglePartOutput, PagerThatQuitsEarlyDoesNotStopTheRun) {
  harness::ScratchDir dir;
  std::string msgs;
  // 3000 small files, F0 to F2999, so that plenty of work and output is still to come when the
  // reader goes away.
  for (int i = 0; i < 3000; ++i) msgs += EncodeFile("f" + std::to_string(i), "x");
  harness::Populate(dir.path, {{"a.txt", msgs}});
  // head leaves after ten bytes, and later writes to the pipe fail with EPIPE. They also raise
  // SIGPIPE, which by default would end the program in the middle of the run. /a adds the debug
  // lines of every decode, which makes the output far larger than a pipe holds, so the program
  // cannot finish by filling the pipe before head has gone. The quotes keep paths with blanks in
  // one piece.
  std::string cmd = "cd '" + dir.path + "' && '" + harness::ProgramPath() + "' a.txt /a | head -c 10 >/dev/null";
  // The shell returns the status of the last command in the pipeline, which is head. Zero means
  // that the commands could be run; how far jexodec got is read from the files.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  harness::Files files = harness::Snapshot(dir.path);
  // Files are decoded in the order of the message, so the last name being there shows that the run
  // reached its end.
  EXPECT_EQ(files.count("F2999"), 1u);
}

}  // namespace
