/*
 * Compares a wanted size with the free space statvfs reports, asked through the handle if there is
 * one, else by path.
 */
#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include <string>

#include "platform/path.h"

bool FitsOnDisk(int handle, const char* dir, int64_t bytes) {
  if (bytes <= 0) return true;
  struct statvfs st;
  if (handle >= 0) {
    if (::fstatvfs(handle, &st) != 0) return true;
  } else if (::statvfs(SystemPath(*dir ? dir : ".").c_str(), &st) != 0) {
    return true;
  }
  uint64_t available;
  if (__builtin_mul_overflow(static_cast<uint64_t>(st.f_bavail), static_cast<uint64_t>(st.f_frsize), &available))
    return true;  // more room than any 64-bit size
  // Here bytes is positive, so the cast keeps its value.
  return static_cast<uint64_t>(bytes) <= available;
}
