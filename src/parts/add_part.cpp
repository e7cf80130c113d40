#include <cstdio>
#include <cstring>
#include <string>

#include "common/decimal.h"
#include "common/message.h"
#include "common/read_line.h"
#include "common/run_state.h"
#include "parts/part_info.h"
#include "platform/file.h"

namespace {

// One line of a part-info read: at most 999 bytes, the line end included.
constexpr int kPartInfoLineBuffer = 1000;

// One update, local to the call.
struct Update {
  // B-1 and E+1 are only formed where a < B or E < b: they cannot overflow.
  int64_t first;  // B
  int64_t last;   // E
  bool copy_mode = false;
  int count = 0;  // lines written to NAME.DES
  File* out = nullptr;
  int write_error = 0;  // errno of the first failed write
};

void WriteRange(Update* u, int64_t a, int64_t b) {
  char line[48];
  int n = std::snprintf(line, sizeof line, "%ld,%ld\r\n", static_cast<long>(a), static_cast<long>(b));
  if (!FileWrite(u->out, line, static_cast<size_t>(n)) && u->write_error == 0) u->write_error = LastError();
  u->count++;
}

void CopyLine(Update* u, const char* text, size_t len) {
  if ((!FileWrite(u->out, text, len) || !FileWrite(u->out, "\r\n", 2)) && u->write_error == 0)
    u->write_error = LastError();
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

int Fail(RunState& run, int result) {
  run.ErrorCount++;
  return result;
}

}  // namespace

int AddPart(RunState& run, const char* info, int64_t first, int64_t last) {
  if (run.DebugMode) Say("AddPart (%s) [%ld - %ld]", info, static_cast<long>(first), static_cast<long>(last));
  const std::string temp = TempPartInfoName(info);

  File* in = FileOpenRegular(info, "rb");
  const int64_t length = in ? FileLength(in) : -1;
  if (length < 0) {
    if (in) FileClose(in);
    Say("AddPart:  Part Info File not found (%s)", info);
    return Fail(run, kAddPartNoInfoFile);
  }
  if (length == 0) {
    FileClose(in);
    return kAddPartFinished;
  }
  Update u;
  u.first = first;
  // A part that ends before it begins holds no byte: it takes nothing off the
  // list, as a part of length zero does. Taken as it stands, the table would
  // mark bytes before a range as missing again, down to positions that no
  // part can fill.
  u.last = last < first ? u.first - 1 : last;
  u.out = FileOpenRegular(temp.c_str(), "wb");
  if (!u.out) {
    Say("AddPart: Cannot create temporary part file (%s) [reason: %d]", temp.c_str(), LastError());
    FileClose(in);
    return Fail(run, kAddPartNoTempFile);
  }

  LineReader reader;
  LineReaderInit(&reader, in);
  char line[kPartInfoLineBuffer];
  int len;
  while ((len = ReadLine(&reader, line, kPartInfoLineBuffer)) >= 0) {
    if (u.copy_mode) {
      CopyLine(&u, line, static_cast<size_t>(len));
      continue;
    }
    int64_t a = DecimalValue64(line);
    const char* comma = std::strchr(line, ',');
    if (a == 0 || !comma) {
      Say("Corrupt part-info file (%s)", line);
      FileClose(in);
      FileClose(u.out);
      return Fail(run, a == 0 ? kAddPartCorruptPosition : kAddPartCorruptNoComma);
    }
    ApplyRange(&u, a, DecimalValue64(comma + 1));
  }
  const int read_error = reader.error;
  FileClose(in);
  int write_error = u.write_error;
  int close_error = FileClose(u.out);
  if (write_error == 0) write_error = close_error;

  // The old list stays in place unless the new one is complete on disk.
  if (read_error != 0) {
    Say("AddPart: Cannot read part-info file (%s) [reason: %d]", info, read_error);
    return Fail(run, kAddPartReadFailed);
  }
  if (write_error != 0) {
    Say("AddPart: Cannot write temporary part file (%s) [reason: %d]", temp.c_str(), write_error);
    return Fail(run, kAddPartWriteFailed);
  }
  if (u.count == 0) {
    // The emptied list is not put in place: the caller removes NAME.DEC once
    // the assembled file has its final name.
    if (run.DebugMode) Say("AddPart: removing %s", info);
    if (int err = FileRemove(temp.c_str())) {
      Say("AddPart: Cannot remove temporary part file (%s) [reason: %d]", temp.c_str(), err);
      run.ErrorCount++;
    }
    return 0;
  }
  // One rename replaces the old list: at every moment one of them is on disk.
  if (int err = FileRenameReplace(temp.c_str(), info)) {
    Say("AddPart: Cannot replace part-info file (%s) [reason: %d]", info, err);
    return Fail(run, kAddPartReplaceFailed);
  }
  return u.count;
}
