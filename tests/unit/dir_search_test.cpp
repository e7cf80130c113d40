#include <gtest/gtest.h>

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

}  // namespace
