/*
 * Checks FitsOnDisk against a scratch directory: small sizes fit, huge ones do not, and the answer
 * is yes when nothing is to be written or the room cannot be read.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/disk_space.h"
#include "support/harness.h"

namespace {

TEST(FitsOnDisk, ComparesWithTheRoomOfTheDirectory) {
  harness::ScratchDir dir;
  std::string d = dir.path + "/";
  EXPECT_TRUE(FitsOnDisk(-1, d.c_str(), 4096));
  EXPECT_TRUE(FitsOnDisk(-1, "", 4096));  // the current directory
  EXPECT_FALSE(FitsOnDisk(-1, d.c_str(), INT64_C(1) << 62));
  EXPECT_FALSE(FitsOnDisk(-1, "", INT64_MAX));
  // Nothing to write always fits.
  EXPECT_TRUE(FitsOnDisk(-1, d.c_str(), 0));
  EXPECT_TRUE(FitsOnDisk(-1, d.c_str(), -5));
}

TEST(FitsOnDisk, NoGuessWhenTheRoomCannotBeRead) {
  harness::ScratchDir dir;
  std::string missing = dir.path + "/no/such/dir/";
  // The same size is refused above for an existing directory, so this yes comes from the
  // unreadable room alone.
  EXPECT_TRUE(FitsOnDisk(-1, missing.c_str(), INT64_C(1) << 62));
}

}  // namespace
