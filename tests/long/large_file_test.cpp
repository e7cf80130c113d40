// Files of 2 GiB and more, decoded from a FIFO that the test encoder fills as
// it goes, so the encoded input never sits on disk. The decoded file is read
// back in pieces and compared byte for byte with the payload.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "support/harness.h"
#include "support/jexo_encoder.h"

namespace {

using harness::Lines;

constexpr int64_t k2To31 = INT64_C(1) << 31;
constexpr int64_t k2To32 = INT64_C(1) << 32;

// Skips the test when the scratch file system cannot take `bytes` and some.
bool RoomFor(const std::string& dir, int64_t bytes) {
  struct statvfs st;
  if (::statvfs(dir.c_str(), &st) != 0) return true;
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize >= static_cast<uint64_t>(bytes) + (256u << 20);
}

// Runs the program on the FIFO msg.txt in `dir` while `encode` writes into it.
harness::RunResult DecodeStreamed(const std::string& dir, const std::function<bool(int)>& encode) {
  std::signal(SIGPIPE, SIG_IGN);  // a reader that quits early shows as a failed write
  const std::string fifo = dir + "/msg.txt";
  if (::mkfifo(fifo.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
  bool encoded = false;
  std::thread writer([&] {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the program to open it
    if (fd < 0) return;
    ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);  // fewer, larger hand-overs; a refusal costs only speed
    encoded = encode(fd);
    ::close(fd);
  });
  // A file argument with a directory names the FIFO itself (a pattern never selects one).
  harness::RunResult r = harness::Run(dir, {"./msg.txt"});
  // Should the program never have opened the FIFO, this releases the writer.
  int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  writer.join();
  EXPECT_TRUE(encoded) << "the program stopped reading before the end of its input";
  return r;
}

// Compares the file with the payload, 4 MiB at a time.
void ExpectPayload(const std::string& path, const testenc::Payload& p) {
  ASSERT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(p.size)) << path;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  constexpr size_t kChunk = 4 << 20;
  std::unique_ptr<char[]> got(new char[kChunk]), want(new char[kChunk]);
  for (int64_t at = 0; at < p.size;) {
    size_t n = static_cast<size_t>(std::min<int64_t>(kChunk, p.size - at));
    size_t have = 0;
    while (have < n) {
      ssize_t r = ::pread(fd, got.get() + have, n - have, static_cast<off_t>(at + static_cast<int64_t>(have)));
      if (r <= 0) break;
      have += static_cast<size_t>(r);
    }
    testenc::PayloadBytes(p, at, want.get(), n);
    if (have != n || std::memcmp(got.get(), want.get(), n) != 0) {
      size_t k = 0;
      while (k < have && got[k] == want[k]) ++k;
      ADD_FAILURE() << path << " differs from the payload at byte " << at + static_cast<int64_t>(k);
      break;
    }
    at += static_cast<int64_t>(n);
  }
  ::close(fd);
}

void ExpectOnly(const std::string& dir, const std::vector<std::string>& names) {
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, names);
}

void SinglePartRoundTrip(int64_t size) {
  harness::ScratchDir dir;
  if (!RoomFor(dir.path, size)) GTEST_SKIP() << "the scratch file system has no room for " << size << " bytes";
  const testenc::Payload p = testenc::MakePayload(size, 7, {k2To31, k2To32});
  harness::RunResult r = DecodeStreamed(dir.path, [&](int fd) { return testenc::StreamFile(fd, "big.bin", p); });
  EXPECT_EQ(r.out, harness::Banner() + Lines({"Decoded:  ./msg.txt --> ./BIG.BIN"}));
  ExpectPayload(dir.path + "/BIG.BIN", p);
  ExpectOnly(dir.path, {"BIG.BIN", "msg.txt"});
}

void MultipartRoundTrip(int64_t size, int64_t part_size) {
  harness::ScratchDir dir;
  if (!RoomFor(dir.path, size)) GTEST_SKIP() << "the scratch file system has no room for " << size << " bytes";
  const testenc::Payload p = testenc::MakePayload(size, 8, {k2To31, part_size});
  harness::RunResult r =
      DecodeStreamed(dir.path, [&](int fd) { return testenc::StreamParts(fd, "big.bin", p, part_size); });
  std::vector<std::string> lines;
  const int64_t parts = (size + part_size - 1) / part_size;
  for (int64_t k = 1; k < parts; ++k) {
    char line[64];
    std::snprintf(line, sizeof line, "Part#%3d: ./msg.txt --> ./BIG.TMP", static_cast<int>(k));
    lines.push_back(line);
  }
  lines.push_back("Complete multipart --> ./BIG.BIN");
  lines.push_back("Decoded multipart --> ./BIG.BIN");
  EXPECT_EQ(r.out, harness::Banner() + Lines(lines));
  ExpectPayload(dir.path + "/BIG.BIN", p);
  ExpectOnly(dir.path, {"BIG.BIN", "msg.txt"});
}

// The same paths on a few MiB, so that the streaming machinery itself is
// checked in every run of the suite.
TEST(StreamedRoundTrip, SinglePart) { SinglePartRoundTrip(5 * 1000 * 1000 + 4097); }
TEST(StreamedRoundTrip, Multipart) { MultipartRoundTrip(3 * 1000 * 1000 + 11, 768000); }

// 2^32 + 4097 bytes: every size and count beyond 32 bits, in one file.
TEST(LargeFile, SinglePartBeyond4GiB) { SinglePartRoundTrip(k2To32 + 4097); }

// 2^31 + 2^20 bytes in parts of 768,000 bytes: parts on both sides of 2^31,
// one across it, and an assembly file beyond 2 GiB.
TEST(LargeFile, MultipartBeyond2GiB) { MultipartRoundTrip(k2To31 + (1 << 20), 768000); }

}  // namespace
