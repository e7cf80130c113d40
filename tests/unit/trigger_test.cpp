/*
 * Runs a =jbegin line through field reading and name forming, then checks the run state, the
 * derived paths and the text printed on standard output. The names depend on the fields, so
 * forming them follows only a read that returned 0. Each case starts from a fresh run state, so
 * error counts and names never carry over from one line to the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/run_state.h"
#include "scan/target_names.h"

namespace {

// `result` is 0 when both steps succeeded, otherwise the value of the step that failed; after a
// failed read `paths` is left as constructed.
struct Fields {
  int result;
  std::string printed;
  RunState run;
  DecodePaths paths;
};

// Takes the line by value because the field reader gets a writable pointer into it. The output
// directory must be set before the names are formed. Capture has to be ended on every path, so a
// failure doesn't return early.
Fields Parse(std::string line, const std::string& output_dir = "") {
  Fields f;
  f.run.OutputDir = output_dir;
  testing::internal::CaptureStdout();
  f.result = ReadTriggerFields(f.run, line.data());
  if (f.result == 0) f.result = FormNames(f.run, &f.paths);
  f.printed = testing::internal::GetCapturedStdout();
  return f;
}

// The name splits at its last dot, after any directory part is dropped: archive.part1.rar gives
// ARCHIVE.PART1 and .RAR. Only ASCII letters are raised, so the byte E4 stays. Numbers out of
// range stop at the limit of their type: line=99999999999 gives INT32_MAX.
TEST(TriggerLine, FieldsAndDerivedNames) {
  struct Case {
    const char* line;
    const char* base;
    const char* ext;
    int64_t size;
    int32_t length, part;
  } cases[] = {
      {"=jbegin line=128 size=1234 name=report.pdf", "REPORT", ".PDF", 1234, 128, 0},
      {"=jbegin part=3 line=128 size=99 name=archive.part1.rar", "ARCHIVE.PART1", ".RAR", 99, 128, 3},
      {"=jbegin line=1 size=1 name=readme", "README", "", 1, 1, 0},
      {"=jbegin line=1 size=1 name=.cfg", "", ".CFG", 1, 1, 0},
      {"=jbegin line=1 size=1 name=ends.", "ENDS", ".", 1, 1, 0},
      {"=jbegin line=1 size=1 name=my file.txt ", "MY FILE", ".TXT ", 1, 1, 0},
      {"=jbegin line=1 size=1 name=../../etc/passwd", "PASSWD", "", 1, 1, 0},
      {"=jbegin line=1 size=1 name=C:\\news\\x.bin", "X", ".BIN", 1, 1, 0},
      {"=jbegin line=1 size=1 name=a:b", "B", "", 1, 1, 0},
      {"=jbegin line=1 size=1 name=\xE4x9_z.t\xC4", "\xE4X9_Z", ".T\xC4", 1, 1, 0},
      // Keys are found as text, also inside longer words.
      {"=jbegin line=128 filesize=7 size=9 name=x", "X", "", 7, 128, 0},
      // A part number behind the name belongs to the name.
      {"=jbegin line=1 size=1 name=a.txt part=2", "A", ".TXT PART=2", 1, 1, 0},
      {"=jbegin part= line=1 size=-5 name=a", "A", "", -5, 1, 0},
      {"=jbegin part=-2 line=99999999999 size=1 name=a", "A", "", 1, INT32_MAX, -2},
      // Sizes are 64-bit; line length and part number stay 32-bit.
      {"=jbegin part=99999999999 line=1 size=3000000000 name=a", "A", "", 3000000000, 1, INT32_MAX},
      {"=jbegin line=1 size=-4294967297 name=a", "A", "", -4294967297, 1, 0},
      {"=jbegin line=1 size=99999999999999999999 name=a", "A", "", INT64_MAX, 1, 0},
      {"=jbegin line=1 size=1 name=", "", "", 1, 1, 0},
      {"=jbegin line=1 size=1 name=dir/", "", "", 1, 1, 0},
  };
  for (const auto& c : cases) {
    Fields f = Parse(c.line);
    ASSERT_EQ(f.result, 0) << c.line << f.printed;
    EXPECT_EQ(f.run.TargetBase, c.base) << c.line;
    EXPECT_EQ(f.run.TargetExt, c.ext) << c.line;
    // Equals base plus extension only because the output directory is empty here; otherwise the
    // directory comes first.
    EXPECT_EQ(f.run.TargetName, std::string(c.base) + c.ext) << c.line;
    EXPECT_EQ(f.run.FileSize, c.size) << c.line;
    EXPECT_EQ(f.run.LineLength, c.length) << c.line;
    EXPECT_EQ(f.run.PartNumber, c.part) << c.line;
    EXPECT_EQ(f.printed, "");
  }
}

// The directory is put in front as given, so it must bring its own separator. A part number other
// than 0 swaps the shared DECODE.TMP for a name built from the base.
TEST(TriggerLine, PathsFollowOutputDirAndPartNumber) {
  Fields single = Parse("=jbegin line=1 size=1 name=a.txt", "news/");
  EXPECT_EQ(single.run.TargetName, "news/A.TXT");
  EXPECT_EQ(single.paths.des_file, "news/DECODE.TMP");
  Fields part = Parse("=jbegin part=1 line=1 size=1 name=a.txt", "in\\");
  EXPECT_EQ(part.paths.des_file, "in\\A.TMP");
  EXPECT_EQ(part.paths.part_info, "in\\A.DEC");
}

// The name is looked for first and ends the text searched for the others, so a size behind it
// counts as missing. Size comes before line, and the first miss ends the read with one error.
TEST(TriggerLine, MissingFieldsAreReportedWithTheTextSearched) {
  struct Case {
    const char* line;
    const char* printed;
  } cases[] = {
      {"=jbegin line=1 size=1", "'name=' not found in =jbegin line. (=jbegin line=1 size=1)\r\n"},
      {"=jbegin name=a.txt size=10 line=128", "'size=' not found in =jbegin line. (=jbegin )\r\n"},
      {"=jbegin size=3 name=a line=3", "'line=' not found in =jbegin line. (=jbegin size=3 )\r\n"},
  };
  for (const auto& c : cases) {
    Fields f = Parse(c.line);
    EXPECT_EQ(f.result, 1);
    EXPECT_EQ(f.printed, c.printed);
    EXPECT_EQ(f.run.ErrorCount, 1);
  }
}

TEST(TriggerLine, NamesBeyond259CharactersAreRefusedNotCut) {
  std::string dir(240, 'd');
  dir += "/";
  // 241 + "ABCDEFGHI.TXT" = 254 fits; DECODE.TMP beside it fits too.
  EXPECT_EQ(Parse("=jbegin line=1 size=1 name=abcdefghi.txt", dir).result, 0);
  // 241 + 19 = 260 does not.
  Fields f = Parse("=jbegin line=1 size=1 name=abcdefghijklmno.txt", dir);
  EXPECT_EQ(f.result, 1);
  EXPECT_EQ(f.printed,
            "Name too long, a path holds at most 259 characters: (" + dir + "ABCDEFGHIJKLMNO.TXT)\r\n");
  EXPECT_EQ(f.run.ErrorCount, 1);
  // The assembly file's path counts for a part: NAME.TMP is longer than NAME.
  std::string dir2(250, 'e');
  dir2 += "/";
  // The target itself fits, 251 + 4 = 255; the assembly file alone, 251 + 10 = 261, causes the
  // refusal.
  Fields des = Parse("=jbegin line=1 size=1 name=abcd", dir2);  // DECODE.TMP: 261
  EXPECT_EQ(des.result, 1);
  EXPECT_EQ(des.printed, "Name too long, a path holds at most 259 characters: (" + dir2 + "DECODE.TMP)\r\n");
  // ABC would fit at 254 + 3 = 257, but ABC.TMP makes 261.
  EXPECT_EQ(Parse("=jbegin part=1 line=1 size=1 name=abc", std::string(253, 'f') + "/").result, 1);
  // 251 + 7 = 258 fits, where DECODE.TMP would have made 261: a part is measured by its own file
  // names.
  EXPECT_EQ(Parse("=jbegin part=1 line=1 size=1 name=abc", std::string(250, 'f') + "/").result, 0);
}

}  // namespace
