// Random files through the test encoder and the program, compared byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"
#include "support/jexo_encoder.h"

namespace {

// The whole directory is compared, not just the decoded file, so a leftover DECODE.TMP or a
// changed msg.txt fails too. The text around the encoded block makes the program find its start
// and end.
void ExpectRoundTrip(const std::string& data, int line_length, const std::string& eol) {
  harness::ScratchDir dir;
  std::string msg = "header\r\n\r\n" + testenc::EncodeFile("data.bin", data, line_length, eol) + "trailer\r\n";
  harness::WriteFile(dir.path + "/msg.txt", msg);
  harness::RunResult r = harness::Run(dir.path, {"msg.txt"});
  EXPECT_EQ(r.out, harness::Banner() + harness::Lines({"Decoded:  msg.txt --> DATA.BIN"}));
  EXPECT_EQ(harness::Snapshot(dir.path), (harness::Files{{"msg.txt", msg}, {"DATA.BIN", data}}));
}

TEST(RoundTrip, LengthsAroundTheBlockSize) {
  // The empty file, one byte, either side of 4096, two whole blocks (8192) and three blocks with
  // one byte over (12289 = 3 * 4096 + 1).
  for (size_t n : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 12289u}) {
    SCOPED_TRACE(n);
    ExpectRoundTrip(testenc::RandomBytes(n, static_cast<uint32_t>(n)), 128, "\r\n");
  }
}

TEST(RoundTrip, EveryByteValueWithBothLineEndsAndLineLengths) {
  std::string data = testenc::EveryByteValue(8);
  // Even 4000 characters and a line end still fit the 4096 that one read takes.
  for (int line_length : {1, 2, 61, 128, 4000}) {
    for (const char* eol : {"\r\n", "\n"}) {
      SCOPED_TRACE(std::to_string(line_length) + (eol[0] == '\n' ? " LF" : " CRLF"));
      ExpectRoundTrip(data, line_length, eol);
    }
  }
}

TEST(RoundTrip, AFewMegabytes) { ExpectRoundTrip(testenc::RandomBytes(3 * 1024 * 1024 + 17, 42), 128, "\r\n"); }

}  // namespace
