#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/file.h"
#include "support/harness.h"

namespace {

// Writes one byte to a new file at `path` and closes it; returns the address
// of the write buffer it used.
const unsigned char* WriteOne(const std::string& path) {
  File* f = FileOpen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (!f) return nullptr;
  const unsigned char* buffer = FileReserve(f);
  EXPECT_TRUE(FileWrite(f, "x", 1));
  EXPECT_EQ(FileClose(f), 0);
  return buffer;
}

TEST(FileSession, KeepsTheBufferOfTheLastClosedFileForTheNext) {
  harness::ScratchDir dir;
  FileSession session;
  EXPECT_EQ(FileSession::Current(), &session);
  EXPECT_FALSE(session.spare_buffer);
  const unsigned char* first = WriteOne(dir.path + "/a");
  ASSERT_TRUE(session.spare_buffer);
  EXPECT_EQ(session.spare_buffer.get(), first);
  // The next file takes it, and gives it back at its close.
  EXPECT_EQ(WriteOne(dir.path + "/b"), first);
  EXPECT_EQ(session.spare_buffer.get(), first);
  // Dropped, it is not met again: the next file gets a buffer of its own.
  session.spare_buffer.reset();
  WriteOne(dir.path + "/c");
  EXPECT_TRUE(session.spare_buffer);
}

TEST(FileSession, NestsAndLeavesNoBufferBehindWithoutOne) {
  harness::ScratchDir dir;
  EXPECT_EQ(FileSession::Current(), nullptr);
  WriteOne(dir.path + "/a");  // its buffer is freed at the close
  FileSession outer;
  {
    FileSession inner;
    EXPECT_EQ(FileSession::Current(), &inner);
    WriteOne(dir.path + "/b");
    EXPECT_TRUE(inner.spare_buffer);
    EXPECT_FALSE(outer.spare_buffer);
  }
  EXPECT_EQ(FileSession::Current(), &outer);
}

TEST(LastError, IsTheCallingThreadsOwn) {
  harness::ScratchDir dir;
  const std::string missing = dir.path + "/none";
  ASSERT_EQ(FileOpen(missing.c_str(), "rb"), nullptr);
  EXPECT_EQ(LastError(), ENOENT);
  std::thread other([&] {
    EXPECT_EQ(FileOpen(dir.path.c_str(), "rb"), nullptr);
    EXPECT_EQ(LastError(), EISDIR);
  });
  other.join();
  EXPECT_EQ(LastError(), ENOENT);
}

}  // namespace
