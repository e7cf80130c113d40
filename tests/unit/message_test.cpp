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
  // Printable ASCII, the backslash among it, and every byte from 0xA0 stay;
  // 0x80 to 0x9F alone are the C1 controls.
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b == 0x7F) continue;
    std::string one(1, static_cast<char>(b));
    const std::string octal = {'\\', static_cast<char>('0' + (b >> 6)), static_cast<char>('0' + ((b >> 3) & 7)),
                               static_cast<char>('0' + (b & 7))};
    EXPECT_EQ(EscapeControlBytes(one), b >= 0x80 && b <= 0x9F ? octal : one) << b;
  }
}

TEST(EscapeControlBytes, C1ControlsAloneAndInUtf8) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"a\x9B" "2Jb", "a\\2332Jb"},             // CSI alone
      {"a\xC2\x9B" "2Jb", "a\\302\\2332Jb"},   // U+009B in UTF-8
      {"\xC2\x80\xC2\x9F", "\\302\\200\\302\\237"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},  // kept whole
      {"\xC2\xA0", "\xC2\xA0"},                  // U+00A0, no control
      {"\xE2\x9B", "\xE2\\233"},                 // a lead byte cut short, then a C1 byte alone
      {"\xC2", "\xC2"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControlBytes(c.text), c.shown) << testing::PrintToString(c.text);
}

TEST(EscapeControlBytes, EscapesInPlaceAmongText) {
  EXPECT_EQ(EscapeControlBytes("name=\x1B]0;x\x07\tq"), "name=\\e]0;x\\a\\tq");
  // The explicit length of 7 keeps the NUL and what follows it, where a plain literal would end at
  // "a".
  EXPECT_EQ(EscapeControlBytes(std::string("a\0b\r\n\\z", 7)), "a\\000b\\r\\n\\z");
  EXPECT_EQ(EscapeControlBytes(""), "");
}

}  // namespace
