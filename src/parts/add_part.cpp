#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/decimal.h"
#include "common/message.h"
#include "common/read_line.h"
#include "common/run_state.h"
#include "parts/part_info.h"
#include "platform/file.h"
#include "platform/kept_file.h"

namespace {

// One line of a part-info read: at most 999 bytes, the line end included.
constexpr int kPartInfoLineBuffer = 1000;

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

// Writes the line "a,b" with CR LF, as "%ld,%ld\r\n" formats it.
void WriteRange(Update* u, int64_t a, int64_t b) {
  char line[48];
  char* end = std::to_chars(line, line + 20, a).ptr;
  *end++ = ',';
  end = std::to_chars(end, end + 20, b).ptr;
  *end++ = '\r';
  *end++ = '\n';
  Put(u, line, static_cast<size_t>(end - line));
  u->count++;
}

// One read of the list: the bytes as read, and its text after the cuts.
struct ListLine {
  const char* raw;
  size_t raw_len;
  size_t len;  // of the text, which starts at raw
  // The read is its text followed by CR LF: written back as read, it is the
  // text with the CR LF that every line written ends in.
  bool EndsInCrLf() const { return raw_len == len + 2 && raw[len] == '\r' && raw[len + 1] == '\n'; }
};

void CopyLine(Update* u, const ListLine& l) {
  if (l.EndsInCrLf()) {
    Put(u, l.raw, l.raw_len);
  } else {
    Put(u, l.raw, l.len);
    Put(u, "\r\n", 2);
  }
  u->count++;
}

// Reads digits from t[*i] on into *v: at most 18, so no value overflows.
// Returns false when there are none or too many, or a leading zero stands in
// front of others: such a text is not in the form "%ld" writes.
bool PlainDigits(const char* t, size_t len, size_t* i, int64_t* v) {
  const size_t start = *i;
  int64_t value = 0;
  while (*i < len && t[*i] >= '0' && t[*i] <= '9') {
    if (*i - start < 18) value = value * 10 + (t[*i] - '0');
    ++*i;
  }
  const size_t n = *i - start;
  if (n == 0 || n > 18 || (n > 1 && t[start] == '0')) return false;
  *v = value;
  return true;
}

// The form of every line this program writes: "a,b", a and b as "%ld"
// writes them, a at least 1. Such a line reads the same through the C
// library's conversion, and a line the table keeps is written back as it
// stands. Anything else takes the conversion.
bool ReadPlainRange(const ListLine& l, int64_t* a, int64_t* b) {
  size_t i = 0;
  if (!PlainDigits(l.raw, l.len, &i, a) || *a == 0 || i == l.len || l.raw[i] != ',') return false;
  ++i;
  return PlainDigits(l.raw, l.len, &i, b) && i == l.len;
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

// The next read of a list held in memory, as the line reader reads a file:
// at most `limit` bytes, through the first line feed; a last line without
// one whole. False at the end of the list.
bool NextRead(const std::string& text, size_t* at, size_t limit, ListLine* l) {
  if (*at >= text.size()) return false;
  const char* start = text.data() + *at;
  const size_t avail = text.size() - *at;
  const size_t want = avail < limit ? avail : limit;
  const void* lf = std::memchr(start, '\n', want);
  const size_t n = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) + 1 : want;
  *at += n;
  l->raw = start;
  l->raw_len = n;
  return true;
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
  const std::string temp = TempPartInfoName(info);

  // The list the run holds for this file since its last write to disk, or
  // the list on disk.
  auto pending = run.PendingLists.find(info);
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
  // A part that ends before it begins holds no byte: it takes nothing off the
  // list, as a part of length zero does. Taken as it stands, the table would
  // mark bytes before a range as missing again, down to positions that no
  // part can fill.
  u.last = last < first ? u.first - 1 : last;

  char line[kPartInfoLineBuffer];
  ListLine l;
  size_t at = 0;
  while (NextRead(list, &at, kPartInfoLineBuffer - 1, &l)) {
    l.len = CutLength(l.raw, l.raw_len);
    if (u.copy_mode) {
      CopyLine(&u, l);
      continue;
    }
    int64_t a, b;
    if (ReadPlainRange(l, &a, &b)) {
      // Rows 1 and 7 keep the line: copied as read, it has the bytes the
      // table would write for it.
      const bool kept = (a < u.first && b < u.first) || (a > u.first && u.last < a);
      if (kept) {
        CopyLine(&u, l);
        u.copy_mode = a > u.first;
      } else {
        ApplyRange(&u, a, b);
      }
      continue;
    }
    std::memcpy(line, l.raw, l.len);
    line[l.len] = '\0';
    a = DecimalValue64(line);
    const char* comma = std::strchr(line, ',');
    if (a == 0 || !comma) {
      SayError(run, "Corrupt part-info file (%s)", line);
      LeavePartial(des, u.out);
      if (pending != run.PendingLists.end()) run.PendingLists.erase(pending);
      return a == 0 ? kAddPartCorruptPosition : kAddPartCorruptNoComma;
    }
    ApplyRange(&u, a, DecimalValue64(comma + 1));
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
  PendingList& held = run.PendingLists[info];
  held.text = std::move(u.out);
  held.des = des;
  return u.count;
}
