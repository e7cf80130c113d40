/*
 * Checks that control bytes turn into visible backslash escapes, by letter where there is one and
 * otherwise as three octal digits, while other bytes pass unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/message.h"

namespace {

TEST(EscapeControlBytes, EachControlByteAndNoOther) {
  struct Case {
    unsigned char byte;
    const char* shown;
  } cases[] = {
      {0x1B, "\\e"},   {0x07, "\\a"},   {0x08, "\\b"},   {0x09, "\\t"},   {0x0A, "\\n"},   {0x0B, "\\v"},
      {0x0C, "\\f"},   {0x0D, "\\r"},   {0x00, "\\000"}, {0x01, "\\001"}, {0x06, "\\006"}, {0x0E, "\\016"},
      {0x1A, "\\032"}, {0x1C, "\\034"}, {0x1F, "\\037"}, {0x7F, "\\177"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeControlBytes(std::string(1, static_cast<char>(c.byte))), c.shown) << int(c.byte);
  }
  // Printable ASCII, the backslash among it, and every byte from 0x80 stay.
  for (int b = 0x20; b <= 0xFF; ++b) {
    // 0x7F is the one control byte in this range; the table above has it.
    if (b == 0x7F) continue;
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(EscapeControlBytes(one), one) << b;
  }
}

TEST(EscapeControlBytes, EscapesInPlaceAmongText) {
  EXPECT_EQ(EscapeControlBytes("name=\x1B]0;x\x07\tq"), "name=\\e]0;x\\a\\tq");
  // The explicit length of 7 keeps the NUL and what follows it, where a plain literal would end at
  // "a".
  EXPECT_EQ(EscapeControlBytes(std::string("a\0b\r\n\\z", 7)), "a\\000b\\r\\n\\z");
  EXPECT_EQ(EscapeControlBytes(""), "");
}

}  // namespace
