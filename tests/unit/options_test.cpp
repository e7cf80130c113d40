/*
 * Runs ParseOptions over argument lists and checks the action, the input's source, the debug flag,
 * the output directory, the usage messages and the sync setting. Each test goes through Parse,
 * which supplies the program name, so the lists hold only what a user would type.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"

namespace {

Options Parse(std::vector<const char*> args, const char* sync_env = nullptr) {
  args.insert(args.begin(), "jexodec");
  return ParseOptions(static_cast<int>(args.size()), args.data(), sync_env);
}

TEST(ParseOptions, ArgumentLists) {
  // The two lengths on either side of the limit. These strings must outlive the table, which keeps
  // only their c_str() pointers.
  const std::string longest(259, 'n'), too_long(260, 'n');
  struct Case {
    std::vector<const char*> args;
    Options::Action action;
    Options::Source source;
    // True where the second argument contains "/a" in lower case, at any place: "x/ay" sets it,
    // "/A" and "x" do not.
    bool debug;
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
    EXPECT_EQ(o.action == Options::kUsageError, o.usage_message != nullptr);
    // Help, version and usage errors end here, so the source, debug and directory columns of those
    // rows are fillers that nothing compares.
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
  // The temporary string lives until the end of the full expression, so its pointer holds through
  // the parse and the comparison.
  EXPECT_STREQ(Parse({std::string(260, 'n').c_str()}).usage_message, "Parameter too long (at most 259 characters) !");
}

TEST(ParseOptions, SyncIsOffOnlyForZero) {
  EXPECT_TRUE(Parse({"m.txt"}).sync);
  EXPECT_TRUE(Parse({"m.txt"}, "").sync);
  EXPECT_TRUE(Parse({"m.txt"}, "1").sync);
  EXPECT_TRUE(Parse({"m.txt"}, "00").sync);
  EXPECT_FALSE(Parse({"m.txt"}, "0").sync);
}

}  // namespace
