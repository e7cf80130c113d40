#include "parts/part_info.h"

#include <cstdio>

#include "platform/file.h"

int CreatePartInfo(const char* info, int64_t file_size) {
  File* f = FileOpen(info, "wb");
  if (!f) return LastError();
  char line[32];
  int n = std::snprintf(line, sizeof line, "%d,%ld\r\n", 1, static_cast<long>(file_size));
  bool ok = FileWrite(f, line, static_cast<size_t>(n));
  int err = ok ? 0 : LastError();
  int close_err = FileClose(f);
  if (err == 0) err = close_err;
  if (err != 0) FileRemove(info);
  return err;
}

int64_t PartInfoLength(const char* info) {
  File* f = FileOpen(info, "rb");
  if (!f) return -1;
  int64_t len = FileLength(f);
  FileClose(f);
  return len;
}
