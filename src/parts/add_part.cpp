#include "parts/add_part.h"

#include <chrono>
#include <string>

#include "common/message.h"
#include "common/run_state.h"
#include "parts/held_list.h"
#include "parts/list_line.h"
#include "parts/part_info.h"
#include "platform/file.h"
#include "platform/kept_file.h"

namespace {

// One update, local to the call.
struct Update {
  // B-1 and E+1 are only formed where a < B or E < b: they cannot overflow.
  int64_t first;  // B
  int64_t last;   // E
  bool copy_mode = false;
  int count = 0;  // lines of the new list
  std::string out;  // the new list
};

void Put(Update* u, const char* text, size_t len) { u->out.append(text, len); }

void WriteRange(Update* u, int64_t a, int64_t b) {
  char line[kRangeLineMax];
  Put(u, line, FormatRangeLine(line, a, b));
  u->count++;
}

void CopyLine(Update* u, const ListLine& l) {
  if (l.EndsInCrLf()) {
    Put(u, l.raw, l.raw_len);
  } else {
    Put(u, l.raw, l.len);
    Put(u, "\r\n", 2);
  }
  u->count++;
}

// The range update table: the missing range a..b against the received part
// B..E, first matching row.
void ApplyRange(Update* u, int64_t a, int64_t b) {
  const int64_t B = u->first, E = u->last;
  if (a < B) {
    if (b < B) {
      WriteRange(u, a, b);  // wholly before the part
    } else if (b <= E) {
      WriteRange(u, a, B - 1);  // the part covers its tail
    } else {
      WriteRange(u, a, B - 1);  // the part lies inside it
      WriteRange(u, E + 1, b);
    }
  } else if (a == B) {
    if (E > b) {
      // the part covers it and reaches further
    } else if (E == b) {
      u->copy_mode = true;  // exactly this range
    } else {
      WriteRange(u, E + 1, b);  // the part covers its head
      u->copy_mode = true;
    }
  } else {
    if (E < a) {
      WriteRange(u, a, b);  // wholly after the part
      u->copy_mode = true;
    } else if (E < b) {
      WriteRange(u, E + 1, b);  // the part covers its head
      u->copy_mode = true;
    }
    // else the part covers it
  }
}

// The whole of an open list. Returns 0 or the errno of a failed read.
int ReadWhole(File* f, std::string* text) {
  char block[4096];
  long got;
  while ((got = FileRead(f, block, sizeof block)) > 0) text->append(block, static_cast<size_t>(got));
  return got < 0 ? LastError() : 0;
}

// Writes the lines of a failed update to NAME.DES and closes it: the file
// keeps the lines written before the corrupt line, as a streamed update
// leaves it.
void LeavePartial(File* des, const std::string& written) {
  FileWrite(des, written.data(), written.size());
  FileClose(des);
}

}  // namespace

int AddPart(RunState& run, const char* info, int64_t first, int64_t last) {
  if (run.DebugMode) Say("AddPart (%s) [%ld - %ld]", info, static_cast<long>(first), static_cast<long>(last));
  // A part that ends before it begins holds no byte: it takes nothing off the
  // list, as a part of length zero does. Taken as it stands, the table would
  // mark bytes before a range as missing again, down to positions that no
  // part can fill.
  if (last < first) last = first - 1;

  // The list the run holds for this file since its last write to disk, or
  // the list on disk.
  auto pending = run.PendingLists.find(info);
  if (pending != run.PendingLists.end() && pending->second.as_ranges) {
    // Held as its ranges: narrowed in place, or, when emptied, held as it
    // was (see below).
    const int left = NarrowRanges(&pending->second.ranges, first, last);
    if (left == 0 && run.DebugMode) Say("AddPart: removing %s", info);
    return left;
  }
  const std::string temp = TempPartInfoName(info);
  std::string disk_list;
  File* des = nullptr;
  if (pending == run.PendingLists.end()) {
    FileHandle in(FileOpenRegular(run.OutputDirHandle, info, "rb"));
    const int64_t length = in ? FileLength(in.get()) : -1;
    if (length < 0) {
      SayError(run, "AddPart:  Part Info File not found (%s)", info);
      return kAddPartNoInfoFile;
    }
    if (length == 0) return kAddPartFinished;
    des = OpenNewList(run, temp);
    if (!des) {
      SayError(run, "AddPart: Cannot create temporary part file (%s) [reason: %d]", temp.c_str(), LastError());
      return kAddPartNoTempFile;
    }
    if (int err = ReadWhole(in.get(), &disk_list)) {
      FileClose(des);
      SayError(run, "AddPart: Cannot read part-info file (%s) [reason: %d]", info, err);
      return kAddPartReadFailed;
    }
  } else {
    des = pending->second.des;
  }
  const std::string& list = pending == run.PendingLists.end() ? disk_list : pending->second.text;

  Update u;
  u.first = first;
  u.last = last;

  ListLine l;
  size_t at = 0;
  while (NextListLine(list, &at, &l)) {
    if (u.copy_mode) {
      CopyLine(&u, l);
      continue;
    }
    ListRange r;
    const int verdict = ReadListLine(l, &r);
    if (verdict != kListLineRange) {
      const std::string text(l.raw, l.len);
      SayError(run, "Corrupt part-info file (%s)", text.c_str());
      // A list held since the last write stays as the last update that
      // succeeded made it, as NAME.DEC does after a failed update; its
      // NAME.DES is written whole when the run writes its lists.
      if (pending == run.PendingLists.end()) LeavePartial(des, u.out);
      return verdict == kListLineNoFirst ? kAddPartCorruptPosition : kAddPartCorruptNoComma;
    }
    // Rows 1 and 7 keep a plain line: copied as read, it has the bytes the
    // table would write for it. Any other line is written anew.
    const bool kept = r.plain && ((r.first < u.first && r.last < u.first) || (r.first > u.first && u.last < r.first));
    if (kept) {
      CopyLine(&u, l);
      u.copy_mode = r.first > u.first;
    } else {
      ApplyRange(&u, r.first, r.last);
    }
  }

  if (u.count == 0) {
    // The emptied list is not put in place: the caller removes NAME.DEC once
    // the assembled file has its final name. A list held since the last
    // write stays held as it was, the last range still missing, so that the
    // caller writes it before the final move: after a failed move the list
    // on disk names only that range.
    if (run.DebugMode) Say("AddPart: removing %s", info);
    if (pending != run.PendingLists.end()) return 0;
    FileClose(des);
    if (int err = FileRemove(run.OutputDirHandle, temp.c_str())) {
      SayError(run, "AddPart: Cannot remove temporary part file (%s) [reason: %d]", temp.c_str(), err);
    }
    return 0;
  }
  // Held until the run writes its lists (WritePartLists): the list on disk
  // may lag behind the parts received, never run ahead of them.
  if (run.PendingLists.empty()) run.PendingSince = std::chrono::steady_clock::now();
  // Held as its ranges where the new list allows, so that later parts narrow
  // it without reading it through again.
  PendingList& held = run.PendingLists[info];
  held.as_ranges = RangesFromText(u.out, &held.ranges);
  if (held.as_ranges) {
    held.text.clear();
  } else {
    held.ranges.clear();
    held.text = std::move(u.out);
  }
  held.des = des;
  return u.count;
}
