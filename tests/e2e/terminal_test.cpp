// On a terminal, the control bytes of the names that messages show are
// written escaped, so that a name cannot move the cursor, retitle the window
// or hide a line; into a pipe the same run shows them as they are.
#include <string>

#include "e2e/e2e_case.h"
#include "support/jexo_encoder.h"

namespace {

using harness::Lines;
using testenc::EncodeFile;

// Sets a terminal's title, then a TAB.
const std::string kTitleName = "\x1B]0;x\x07\tq";
// Longer than a message's first buffer, so formatted a second time.
const std::string kLongName = std::string(600, 'w') + "\x01";

struct TerminalCase {
  const char* name;
  harness::Files inputs;
  std::vector<std::string> args;
  std::string terminal_out;  // after the banner, on a terminal
  std::string pipe_out;      // after the banner, into a pipe
  harness::Files created;
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

const TerminalCase kCases[] = {
    {"AnnouncedName",
     {{"a.txt", EncodeFile(kTitleName, "Z")}},
     {"a.txt"},
     Lines({"Decoded:  a.txt --> \\e]0;X\\a\\tQ"}),
     Lines({"Decoded:  a.txt --> \x1B]0;X\x07\tQ"}),
     {{"\x1B]0;X\x07\tQ", "Z"}}},
    {"InputNameFoundByAPattern",
     {{"in\r\x7F.txt", EncodeFile("ok", "K")}},
     {"in*"},
     Lines({"Decoded:  in\\r\\177.txt --> OK"}),
     Lines({"Decoded:  in\r\x7F.txt --> OK"}),
     {{"OK", "K"}}},
    // The C1 controls, as bytes alone and as characters of UTF-8 (0x9B
    // opens a control sequence as ESC [ does); other UTF-8 stays.
    {"C1Controls",
     {{"a.txt", EncodeFile("x\x9B" "2J\xC2\x9B" "2J\xC3\xA9", "C")}},
     {"a.txt"},
     Lines({"Decoded:  a.txt --> X\\2332J\\302\\2332J\xC3\xA9"}),
     Lines({"Decoded:  a.txt --> X\x9B" "2J\xC2\x9B" "2J\xC3\xA9"}),
     {{"X\x9B" "2J\xC2\x9B" "2J\xC3\xA9", "C"}}},
    {"LongMessage",
     {{"a.txt", EncodeFile(kLongName, "L")}},
     {"a.txt"},
     Lines({"Name too long, a path holds at most 259 characters: (" + std::string(600, 'W') + "\\001)", "",
            "1 error(s) during decoding."}),
     Lines({"Name too long, a path holds at most 259 characters: (" + std::string(600, 'W') + "\x01)", "",
            "1 error(s) during decoding."}),
     {}},
};

class Terminal : public testing::TestWithParam<TerminalCase> {};

TEST_P(Terminal, ControlBytesEscaped) {
  const TerminalCase& c = GetParam();
  harness::ScratchDir dir;
  harness::Populate(dir.path, c.inputs);
  harness::RunResult r = harness::RunOnTerminal(dir.path, c.args);
  EXPECT_EQ(r.out, harness::Banner() + c.terminal_out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(harness::Snapshot(dir.path), harness::Expected(c.inputs, c.created));
}

TEST_P(Terminal, PipeGetsTheRawBytes) {
  const TerminalCase& c = GetParam();
  RunCase({c.name, c.inputs, c.args, c.pipe_out, c.created});
}

INSTANTIATE_TEST_SUITE_P(Cases, Terminal, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TerminalCase>& i) { return i.param.name; });

// A decode that takes more than a second, with standard error on a
// terminal: a progress line there, redrawn in place and erased at the end;
// standard output as ever. (Into a pipe standard error stays empty: every
// other test holds it to that.)
TEST(Progress, ShownOnAStandardErrorTerminalAndErased) {
  const std::string data = testenc::RandomBytes(8 << 20, 41);
  const std::string msg = testenc::EncodeFile("big.bin", data);
  const size_t half = msg.size() / 2;
  harness::ScratchDir dir;
  harness::RunResult r =
      harness::RunWithErrorOnTerminal(dir.path, {"-"}, msg.substr(0, half), 1500, msg.substr(half));
  EXPECT_EQ(r.out, harness::Banner() + Lines({"Decoded:  - --> BIG.BIN"}));
  EXPECT_EQ(harness::ReadFile(dir.path + "/BIG.BIN"), data);
  // Each drawing starts at the line's start and clears what an older one
  // left behind it; the last erases the line.
  const std::string draw = "\rjexodec: ";
  ASSERT_NE(r.err.find(draw), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(draw), 0u) << r.err;
  EXPECT_NE(r.err.find(" of 8.0 MiB, "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" MiB/s\x1b[K"), std::string::npos) << r.err;
  const std::string erase = "\r\x1b[K";
  ASSERT_GE(r.err.size(), erase.size());
  EXPECT_EQ(r.err.substr(r.err.size() - erase.size()), erase) << r.err;
  EXPECT_EQ(r.err.find('\n'), std::string::npos) << r.err;
}

}  // namespace
