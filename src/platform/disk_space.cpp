#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include <string>

#include "platform/path.h"

bool FitsOnDisk(const char* dir, int64_t bytes) {
  if (bytes <= 0) return true;
  std::string sys = SystemPath(*dir ? dir : ".");
  struct statvfs st;
  if (::statvfs(sys.c_str(), &st) != 0) return true;
  uint64_t available;
  if (__builtin_mul_overflow(static_cast<uint64_t>(st.f_bavail), static_cast<uint64_t>(st.f_frsize), &available))
    return true;  // more room than any 64-bit size
  return static_cast<uint64_t>(bytes) <= available;
}
