#include "parts/part_info.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "common/message.h"
#include "common/run_state.h"
#include "parts/held_list.h"
#include "platform/file.h"
#include "platform/kept_file.h"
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
  return 0;
}

namespace {

// How long, and how many, lists may wait before the end of the run.
constexpr auto kListsWaitAtMost = std::chrono::seconds(1);
constexpr size_t kListsHeldAtMost = 64;

// The assembly file beside a list: NAME.DEC -> NAME.TMP.
std::string AssemblyOf(const std::string& info) { return info.substr(0, info.size() - 3) + "TMP"; }

// Makes the parts written into the assembly file durable before a list
// records them. An assembly file that is gone holds nothing a list could run
// ahead of (a later part starts the file anew). Returns 0 or errno.
int SyncAssembly(const RunState& run, const std::string& info) {
  int err = FileSyncKept(run.OutputDirHandle, AssemblyOf(info).c_str());
  return err == ENOENT ? 0 : err;
}

// Writes one held list; its NAME.DES is closed on every path.
void WriteList(RunState& run, const std::string& info, PendingList& held) {
  const std::string temp = TempPartInfoName(info.c_str());
  int err = run.Sync ? SyncAssembly(run, info) : 0;
  // A list held as text is written as it stands; one held as ranges has its
  // text formed here.
  std::string formed;
  const std::string* text = &held.text;
  if (held.as_ranges) {
    formed = RangesText(held.ranges);
    text = &formed;
  }
  if (err == 0 && !FileWrite(held.des, text->data(), text->size())) err = LastError();
  int close_err = err == 0 ? CloseNewList(run, held.des) : (FileClose(held.des), 0);
  held.des = nullptr;
  if (err == 0) err = close_err;
  if (err != 0) {
    SayError(run, "AddPart: Cannot write temporary part file (%s) [reason: %d]", temp.c_str(), err);
    return;
  }
  if (int put_err = PutNewList(run, temp, info.c_str())) {
    SayError(run, "AddPart: Cannot replace part-info file (%s) [reason: %d]", info.c_str(), put_err);
  }
}

}  // namespace

void WritePartLists(RunState& run) {
  if (run.PendingLists.empty()) return;
  for (auto& [info, held] : run.PendingLists) WriteList(run, info, held);
  run.PendingLists.clear();
  // The exchanges are made durable before any NAME.DES, which the directory
  // on disk may still name NAME.DEC until then, is rewritten in place.
  if (run.Sync && run.OutputDirHandle >= 0) {
    if (int err = OutputDirSync(run.OutputDirHandle)) {
      SayError(run, "Cannot sync the output directory (%s) [reason:%d]", OutputDirShown(run), err);
    }
  }
}

bool PartListsDue(const RunState& run) {
  if (run.PendingLists.empty()) return false;
  return run.PendingLists.size() >= kListsHeldAtMost ||
         std::chrono::steady_clock::now() - run.PendingSince >= kListsWaitAtMost;
}

void DropPendingList(RunState& run, const char* info) {
  auto held = run.PendingLists.find(info);
  if (held == run.PendingLists.end()) return;
  FileClose(held->second.des);
  run.PendingLists.erase(held);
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

int PutPartInfo(RunState& run, const char* info, const std::string& text, std::string* failure) {
  // Written whole under NAME.DES, then put in place in one step: NAME.DEC is
  // never seen empty or half written, which would mark the file finished.
  const std::string temp = TempPartInfoName(info);
  const char* what = "AddPart: Cannot write temporary part file (%s) [reason: %d]";
  const char* path = temp.c_str();
  FileHandle f(OpenNewList(run, temp));
  int err = f ? 0 : LastError();
  if (f) {
    if (!FileWrite(f.get(), text.data(), text.size())) err = LastError();
    int close_err = CloseNewList(run, f.release());
    if (err == 0) err = close_err;
    if (err == 0) {
      err = PutNewList(run, temp, info);
      what = "AddPart: Cannot replace part-info file (%s) [reason: %d]";
      path = info;
    }
    // What stands under NAME.DES when it cannot be opened is not the run's.
    if (err != 0) FileRemove(run.OutputDirHandle, temp.c_str());
  }
  if (err == 0) return 0;
  if (failure) {
    const int n = std::snprintf(nullptr, 0, what, path, err);
    failure->assign(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
    std::snprintf(failure->data(), failure->size(), what, path, err);
    failure->pop_back();
  }
  return err;
}

int CreatePartInfo(RunState& run, const char* info, int64_t file_size) {
  // A list the run held for an assembly that is gone is no longer true.
  DropPendingList(run, info);
  char line[kRangeLineMax];
  int err = PutPartInfo(run, info, std::string(line, FormatRangeLine(line, 1, file_size)), nullptr);
  // Durable before the assembly file is linked beside it: NAME.DEC is never
  // found empty after a power loss, which would mark the file finished.
  if (err == 0 && run.Sync && run.OutputDirHandle >= 0) {
    err = OutputDirSync(run.OutputDirHandle);
    if (err != 0) FileRemove(run.OutputDirHandle, TempPartInfoName(info).c_str());
  }
  return err;
}

int MeasurePartInfo(const RunState& run, const char* info, int64_t* length) {
  FileHandle f(FileOpenRegular(run.OutputDirHandle, info, "rb"));
  if (!f) return LastError();
  *length = FileLength(f.get());
  return *length < 0 ? LastError() : 0;
}
