#include <gtest/gtest.h>

#include <string>

#include "decode/crc32.h"
#include "support/jexo_encoder.h"

namespace {

uint32_t Crc(const std::string& s, uint32_t (*update)(uint32_t, const unsigned char*, size_t)) {
  return ~update(0xFFFFFFFFu, reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

TEST(Crc32, CheckValueAndEmpty) {
  EXPECT_EQ(Crc("123456789", Crc32UpdateBytewise), 0xCBF43926u);
  EXPECT_EQ(Crc("123456789", Crc32UpdateSlice8), 0xCBF43926u);
  Crc32 c;
  Crc32Reset(&c);
  EXPECT_EQ(Crc32Value(&c), 0u);
}

TEST(Crc32, FastFormAgreesWithReferenceOnAnyLengthAndSplit) {
  std::string data = testenc::RandomBytes(5000, 7);
  for (size_t len : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 4096u, 4999u}) {
    for (size_t start : {0u, 1u, 3u}) {
      std::string s = data.substr(start, len);
      uint32_t want = testenc::BitwiseCrc32(s);
      EXPECT_EQ(Crc(s, Crc32UpdateBytewise), want) << len << "@" << start;
      EXPECT_EQ(Crc(s, Crc32UpdateSlice8), want) << len << "@" << start;
      // Updating in two pieces gives the CRC of the whole.
      Crc32 c;
      Crc32Reset(&c);
      size_t half = s.size() / 3;
      Crc32Update(&c, reinterpret_cast<const unsigned char*>(s.data()), half);
      Crc32Update(&c, reinterpret_cast<const unsigned char*>(s.data()) + half, s.size() - half);
      EXPECT_EQ(Crc32Value(&c), want) << len << "@" << start << " split at " << half;
    }
  }
}

}  // namespace
