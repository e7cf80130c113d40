/*
 * Feeds argument lists to ParseOptions and checks the Options that come back. Two readings are
 * covered: the first, for a single input with an optional second argument, and the GNU one, which
 * a new option or "--" anywhere selects. The tests go through Parse, which supplies the program
 * name, and walk tables whose failing row is named by SCOPED_TRACE. Both readings report errors
 * through usage_message, each with its own wording.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"

namespace {

// Takes the list by value, so the insertion leaves the caller's table alone and c.args[0] is still
// the first real argument afterwards. The array has no null pointer at its end, unlike the argv of
// main, so the parser must go by the count. The array is gone on return; only the strings it
// pointed to live on.
Options Parse(std::vector<const char*> args, const char* sync_env = nullptr) {
  args.insert(args.begin(), "jexodec");
  return ParseOptions(static_cast<int>(args.size()), args.data(), sync_env);
}

TEST(ParseOptions, ArgumentLists) {
  // The longest accepted argument and one character more. Both must outlive the table, which holds
  // only their c_str() pointers.
  const std::string longest(259, 'n'), too_long(260, 'n');
  struct Case {
    std::vector<const char*> args;
    Options::Action action;
    Options::Source source;
    bool debug;
    // The input's path up to and including its last slash: "in/box/m.txt" gives "in/box/",
    // "/m.txt" gives "/".
    const char* output_dir;
  } cases[] = {
      {{"--help"}, Options::kHelp, Options::kPattern, false, ""},
      {{"-h"}, Options::kHelp, Options::kPattern, false, ""},
      {{"--version"}, Options::kVersion, Options::kPattern, false, ""},
      {{"-V"}, Options::kVersion, Options::kPattern, false, ""},
      // Beside a second argument they are patterns.
      {{"--help", "/a"}, Options::kDecode, Options::kPattern, true, ""},
      {{"-V", "x"}, Options::kDecode, Options::kPattern, false, ""},
      {{"*.txt"}, Options::kDecode, Options::kPattern, false, ""},
      {{"in/box/m.txt"}, Options::kDecode, Options::kNamedFile, false, "in/box/"},
      {{"/m.txt", "x/ay"}, Options::kDecode, Options::kNamedFile, true, "/"},
      {{"in/*.txt", "/A"}, Options::kDecode, Options::kNamedFile, false, "in/"},
      {{"-"}, Options::kDecode, Options::kStandardInput, false, ""},
      {{"-", "/a"}, Options::kDecode, Options::kStandardInput, true, ""},
      {{longest.c_str()}, Options::kDecode, Options::kPattern, false, ""},
      {{}, Options::kUsageError, Options::kPattern, false, ""},
      {{"a", "/a", "b"}, Options::kUsageError, Options::kPattern, false, ""},
      {{too_long.c_str()}, Options::kUsageError, Options::kPattern, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Options o = Parse(c.args);
    EXPECT_EQ(o.action, c.action);
    // Compares two truth values, so a message missing from an error fails just as a message
    // without an error does.
    EXPECT_EQ(o.action == Options::kUsageError, o.usage_message != nullptr);
    // For the other actions the remaining columns are mere fillers. Leaving here also keeps the
    // row without arguments from reading args[0].
    if (o.action != Options::kDecode) continue;
    EXPECT_STREQ(o.input, c.args[0]);
    EXPECT_EQ(o.source, c.source);
    EXPECT_EQ(o.debug, c.debug);
    EXPECT_EQ(o.output_dir, c.output_dir);
  }
}

TEST(ParseOptions, UsageMessages) {
  EXPECT_STREQ(Parse({}).usage_message, "Missing parameter (filename or filename*.* required) !");
  EXPECT_STREQ(Parse({"a", "b", "c"}).usage_message, "Illegal additional parameters !");
  // The temporary string lives until the end of the whole statement, so its pointer is still good
  // while the message is compared.
  EXPECT_STREQ(Parse({std::string(260, 'n').c_str()}).usage_message, "Parameter too long (at most 259 characters) !");
}

// The value is matched as text, not as a number: "00" and the empty string leave sync on, as does
// the null default.
TEST(ParseOptions, SyncIsOffOnlyForZero) {
  EXPECT_TRUE(Parse({"m.txt"}).sync);
  EXPECT_TRUE(Parse({"m.txt"}, "").sync);
  EXPECT_TRUE(Parse({"m.txt"}, "1").sync);
  EXPECT_TRUE(Parse({"m.txt"}, "00").sync);
  EXPECT_FALSE(Parse({"m.txt"}, "0").sync);
}

}  // namespace

namespace {

// Which arguments ask for the GNU reading, and what it makes of the rest.
TEST(ParseOptions, GnuReading) {
  struct Case {
    std::vector<const char*> args;
    bool gnu;
    // The first reading keeps just the first argument here, so "a", "b" gives one operand. In the
    // GNU reading "/a" switches debug on and is no operand, unless it stands behind "--".
    std::vector<std::string> operands;
    // Ends in one slash, added where it is missing: "-qoout" sets quiet, takes the rest, "out", as
    // the directory and gives "out/", while "out/" stays as it is. A backslash is kept and does
    // not count as that slash.
    std::string forced_dir;
    bool quiet, to_stdout, debug;
  } cases[] = {
      // No new option: the first reading, whatever the second argument is.
      {{"a", "b"}, false, {"a"}, "", false, false, false},
      {{"a", "-a"}, false, {"a"}, "", false, false, false},
      {{"-h", "x"}, false, {"-h"}, "", false, false, false},
      {{"a", "x/ab"}, false, {"a"}, "", false, false, true},
      // Any new option, anywhere, or "--".
      {{"a", "b", "-q"}, true, {"a", "b"}, "", true, false, false},
      {{"--", "a", "-q", "/a"}, true, {"a", "-q", "/a"}, "", false, false, false},
      {{"-qc", "a"}, true, {"a"}, "", true, true, false},
      {{"-qoout", "a"}, true, {"a"}, "out/", true, false, false},
      {{"-o", "out/", "a", "/a"}, true, {"a"}, "out/", false, false, true},
      {{"--output-dir=in\\out", "-"}, true, {"-"}, "in\\out/", false, false, false},
      {{"--output-dir", "d", "x/ab"}, true, {"x/ab"}, "d/", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Options o = Parse(c.args);
    EXPECT_EQ(o.action, Options::kDecode);
    EXPECT_EQ(o.gnu, c.gnu);
    std::vector<std::string> operands;
    for (const auto& op : o.operands) operands.push_back(op.input);
    EXPECT_EQ(operands, c.operands);
    EXPECT_EQ(o.forced_output_dir, c.forced_dir);
    EXPECT_EQ(o.quiet, c.quiet);
    EXPECT_EQ(o.to_stdout, c.to_stdout);
    EXPECT_EQ(o.debug, c.debug);
  }
}

TEST(ParseOptions, GnuActionsAndErrors) {
  // Help is given although no operand follows; "-q" alone is an error.
  EXPECT_EQ(Parse({"-q", "--help"}).action, Options::kHelp);
  EXPECT_EQ(Parse({"--strict", "-V"}).action, Options::kVersion);
  EXPECT_EQ(Parse({"--list"}).action, Options::kList);
  // Only "d" counts as an operand, and --json is accepted because --list is there too.
  EXPECT_EQ(Parse({"--list", "--json", "d"}).operands.size(), 1u);
  const std::string too_long(260, 'n');
  struct Case {
    std::vector<const char*> args;
    const char* message;
    // Checked on errors as well: a --strict read before the bad option still shows in the result,
    // while the rejected "--strict=1" does not set it.
    bool strict;
  } errors[] = {
      {{"-q"}, "missing operand", false},
      {{"--strict", "--bogus", "a"}, "unrecognized option", true},
      {{"-q", "-x"}, "invalid option", false},
      {{"a", "-o"}, "option requires an argument", false},
      {{"--strict=1", "a"}, "option doesn't allow an argument", false},
      {{"--json", "a"}, "option needs --list", false},
      {{"-o", "", "a"}, "not a usable directory name", false},
      {{"-q", too_long.c_str()}, "operand too long (at most 259 characters)", false},
      // --strict behind "--" is an operand: the error is not a strict one.
      {{"--bogus", "--", "--strict"}, "unrecognized option", false},
  };
  for (const auto& c : errors) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Options o = Parse(c.args);
    EXPECT_EQ(o.action, Options::kUsageError);
    EXPECT_TRUE(o.gnu);
    EXPECT_STREQ(o.usage_message, c.message);
    EXPECT_EQ(o.strict, c.strict);
  }
}

}  // namespace
