#include "parts/part_info.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/message.h"
#include "common/run_state.h"
#include "platform/file.h"
#include "platform/output_dir.h"

std::string TempPartInfoName(const char* info) {
  std::string temp = info;
  temp.back() = 'S';  // NAME.DEC -> NAME.DES
  return temp;
}

File* OpenNewList(RunState& run, const std::string& temp) {
  // From here on NAME.DES holds what this update makes of it: the new list,
  // or, after a failure, what today's failures leave there.
  run.SparePartFiles.erase(temp);
  return FileOpenRewrite(run.OutputDirHandle, temp.c_str());
}

int CloseNewList(RunState& run, File* f) {
  int err = run.Sync ? FileSync(f) : 0;
  int close_err = FileClose(f);
  return err != 0 ? err : close_err;
}

int PutNewList(RunState& run, const std::string& temp, const char* info) {
  int err = FileExchange(run.OutputDirHandle, temp.c_str(), info);
  if (err != 0) return err;
  // Where the swap fell back to a rename, NAME.DES is gone; its removal at
  // the end of the run then finds nothing, which is no failure.
  run.SparePartFiles.insert(temp);
  // The exchange is made durable before NAME.DES, which the directory on
  // disk may still name NAME.DEC until then, is rewritten in place.
  if (run.Sync && run.OutputDirHandle >= 0) return OutputDirSync(run.OutputDirHandle);
  return 0;
}

void RemoveSparePartFiles(RunState& run) {
  for (const std::string& temp : run.SparePartFiles) {
    int err = FileRemove(run.OutputDirHandle, temp.c_str());
    if (err != 0 && err != ENOENT) {
      SayError(run, "AddPart: Cannot remove temporary part file (%s) [reason: %d]", temp.c_str(), err);
    }
  }
  run.SparePartFiles.clear();
}

int CreatePartInfo(RunState& run, const char* info, int64_t file_size) {
  // Written whole under NAME.DES, then put in place in one step: NAME.DEC is
  // never seen empty or half written, which would mark the file finished.
  const std::string temp = TempPartInfoName(info);
  FileHandle f(OpenNewList(run, temp));
  if (!f) return LastError();
  char line[32];
  int n = std::snprintf(line, sizeof line, "%d,%ld\r\n", 1, static_cast<long>(file_size));
  bool ok = FileWrite(f.get(), line, static_cast<size_t>(n));
  int err = ok ? 0 : LastError();
  int close_err = CloseNewList(run, f.release());
  if (err == 0) err = close_err;
  if (err == 0) err = PutNewList(run, temp, info);
  if (err != 0) FileRemove(run.OutputDirHandle, temp.c_str());
  return err;
}

int MeasurePartInfo(const RunState& run, const char* info, int64_t* length) {
  FileHandle f(FileOpenRegular(run.OutputDirHandle, info, "rb"));
  if (!f) return LastError();
  *length = FileLength(f.get());
  return *length < 0 ? LastError() : 0;
}
