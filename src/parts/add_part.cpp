#include <charconv>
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
  FileHandle out;
  int write_error = 0;  // errno of the first failed write
};

void Put(Update* u, const char* text, size_t len) {
  if (!FileWrite(u->out.get(), text, len) && u->write_error == 0) u->write_error = LastError();
}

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

}  // namespace

int AddPart(RunState& run, const char* info, int64_t first, int64_t last) {
  if (run.DebugMode) Say("AddPart (%s) [%ld - %ld]", info, static_cast<long>(first), static_cast<long>(last));
  const std::string temp = TempPartInfoName(info);

  FileHandle in(FileOpenRegular(run.OutputDirHandle, info, "rb"));
  const int64_t length = in ? FileLength(in.get()) : -1;
  if (length < 0) {
    SayError(run, "AddPart:  Part Info File not found (%s)", info);
    return kAddPartNoInfoFile;
  }
  if (length == 0) return kAddPartFinished;
  Update u;
  u.first = first;
  // A part that ends before it begins holds no byte: it takes nothing off the
  // list, as a part of length zero does. Taken as it stands, the table would
  // mark bytes before a range as missing again, down to positions that no
  // part can fill.
  u.last = last < first ? u.first - 1 : last;
  u.out.reset(OpenNewList(run, temp));
  if (!u.out) {
    SayError(run, "AddPart: Cannot create temporary part file (%s) [reason: %d]", temp.c_str(), LastError());
    return kAddPartNoTempFile;
  }

  LineReader reader;
  LineReaderInit(&reader, in.get());
  char line[kPartInfoLineBuffer];
  ListLine l;
  long got;
  while ((got = ReadRaw(&reader, kPartInfoLineBuffer - 1, &l.raw)) >= 0) {
    l.raw_len = static_cast<size_t>(got);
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
      return a == 0 ? kAddPartCorruptPosition : kAddPartCorruptNoComma;
    }
    ApplyRange(&u, a, DecimalValue64(comma + 1));
  }
  const int read_error = reader.error;
  in.reset();
  int write_error = u.write_error;
  int close_error = CloseNewList(run, u.out.release());
  if (write_error == 0) write_error = close_error;

  // The old list stays in place unless the new one is complete on disk.
  if (read_error != 0) {
    SayError(run, "AddPart: Cannot read part-info file (%s) [reason: %d]", info, read_error);
    return kAddPartReadFailed;
  }
  if (write_error != 0) {
    SayError(run, "AddPart: Cannot write temporary part file (%s) [reason: %d]", temp.c_str(), write_error);
    return kAddPartWriteFailed;
  }
  if (u.count == 0) {
    // The emptied list is not put in place: the caller removes NAME.DEC once
    // the assembled file has its final name.
    if (run.DebugMode) Say("AddPart: removing %s", info);
    if (int err = FileRemove(run.OutputDirHandle, temp.c_str())) {
      SayError(run, "AddPart: Cannot remove temporary part file (%s) [reason: %d]", temp.c_str(), err);
    }
    return 0;
  }
  // One step puts the new list in place: at every moment one of them is on
  // disk. NAME.DES keeps the old one for the next part to rewrite.
  if (int err = PutNewList(run, temp, info)) {
    SayError(run, "AddPart: Cannot replace part-info file (%s) [reason: %d]", info, err);
    return kAddPartReplaceFailed;
  }
  return u.count;
}
