#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/dir_search.h"

namespace {

TEST(WildcardMatch, StarQuestionCaseAndDotStar) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.txt", "post1.txt", true},   {"*.TXT", "post1.txt", true},  {"*.txt", "post1.txt.bak", false},
      {"post?.txt", "post1.txt", true}, {"post?.txt", "post.txt", false}, {"post?.txt", "post12.txt", false},
      {"*", "anything", true},        {"*.*", "readme", true},       {"*.*", "a.b.c", true},
      {"post1.*", "post1", true},     {"post1.*", "post1.txt", true}, {"post1.*", "post12", false},
      {"a*b*c", "aXbYc", true},       {"a*b*c", "aXbYcd", false},    {"*x*", "abc", false},
      {"", "a", false},               {"P\xC4", "p\xC4", true},      {"p\xE4", "p\xC4", false},
  };
  for (const auto& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// What stat, and after a failed stat lstat, say of an entry: its
// attributes, gone (passed over in silence), or a failure to report.
TEST(AttributesOf, FromWhatStatAndLstatSaid) {
  constexpr int kGone = -1;
  struct Case {
    const char* name;
    int stat_error;
    unsigned mode;
    int lstat_error;
    int result;
    unsigned attrib;
  } cases[] = {
      {"f", 0, S_IFREG | 0644, 0, 0, kAttrArchive},
      {"f", 0, S_IFREG | 0444, 0, 0, kAttrArchive | kAttrReadOnly},
      {".f", 0, S_IFREG | 0600, 0, 0, kAttrArchive | kAttrHidden},
      {"d", 0, S_IFDIR | 0755, 0, 0, kAttrDirectory},
      {"p", 0, S_IFIFO | 0644, 0, 0, kAttrSystem},
      {"s", 0, S_IFSOCK | 0755, 0, 0, kAttrSystem},
      // A link that leads nowhere, or round in a loop: lstat finds the link.
      {"l", ENOENT, 0, 0, 0, kAttrSystem},
      {"l", ELOOP, 0, 0, 0, kAttrSystem},
      {".l", ENOTDIR, 0, 0, 0, kAttrSystem | kAttrHidden},
      // The entry went away after the directory was read.
      {"g", ENOENT, 0, ENOENT, kGone, 0},
      {"g", EIO, 0, ENOTDIR, kGone, 0},
      // Unreadable: reported with lstat's errno, or stat's where lstat found
      // the entry; only the name's bit is known.
      {"e", EIO, 0, EIO, EIO, 0},
      {"e", EACCES, 0, EACCES, EACCES, 0},
      {".e", ELOOP, 0, ELOOP, ELOOP, kAttrHidden},
      {"e", EIO, 0, 0, EIO, 0},
      {"e", ENOMEM, 0, 0, ENOMEM, 0},
  };
  for (const auto& c : cases) {
    unsigned attrib = 0xFF;
    EXPECT_EQ(AttributesOf(c.name, c.stat_error, c.mode, c.lstat_error, &attrib), c.result)
        << c.name << " " << c.stat_error << " " << c.lstat_error;
    if (c.result != kGone) {
      EXPECT_EQ(attrib, c.attrib) << c.name << " " << c.stat_error << " " << c.lstat_error;
    }
  }
}

}  // namespace
