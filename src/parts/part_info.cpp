#include "parts/part_info.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/file.h"

std::string TempPartInfoName(const char* info) {
  std::string temp = info;
  temp.back() = 'S';  // NAME.DEC -> NAME.DES
  return temp;
}

int CreatePartInfo(const char* info, int64_t file_size) {
  // Written whole under NAME.DES, then put in place with one rename: NAME.DEC
  // is never seen empty or half written, which would mark the file finished.
  const std::string temp = TempPartInfoName(info);
  FileHandle f(FileOpenRegular(temp.c_str(), "wb"));
  if (!f) return LastError();
  char line[32];
  int n = std::snprintf(line, sizeof line, "%d,%ld\r\n", 1, static_cast<long>(file_size));
  bool ok = FileWrite(f.get(), line, static_cast<size_t>(n));
  int err = ok ? 0 : LastError();
  int close_err = FileClose(f.release());
  if (err == 0) err = close_err;
  if (err == 0) err = FileRenameReplace(temp.c_str(), info);
  if (err != 0) FileRemove(temp.c_str());
  return err;
}

int MeasurePartInfo(const char* info, int64_t* length) {
  FileHandle f(FileOpenRegular(info, "rb"));
  if (!f) return LastError();
  *length = FileLength(f.get());
  return *length < 0 ? LastError() : 0;
}
