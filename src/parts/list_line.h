// The lines of a part-info list as an update reads them: the list's text is
// read in pieces through the first line feed, each piece cut like a read of
// the line reader, and its text read for a range "first,last".
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// One read of a list: at most 999 bytes, the line end included. A longer
// line arrives in several reads, each read as a line of its own.
constexpr size_t kListReadLimit = 999;

// One read of the list: the bytes as read, and its text after the cuts.
struct ListLine {
  const char* raw;
  size_t raw_len;
  size_t len;  // of the text, which starts at raw
  // The read is its text followed by CR LF: written back as read, it is the
  // text with the CR LF that every line written ends in.
  bool EndsInCrLf() const { return raw_len == len + 2 && raw[len] == '\r' && raw[len + 1] == '\n'; }
};

// The next read of a list held in memory, from *at on, as the line reader
// reads a file: at most kListReadLimit bytes, through the first line feed; a
// last line without one whole. Its text is cut as CutLength cuts a read.
// False at the end of the list.
bool NextListLine(const std::string& text, size_t* at, ListLine* line);

// What ReadListLine makes of a line.
enum : int {
  kListLineRange = 0,    // the line holds a range
  kListLineNoFirst = 1,  // corrupt: its first position reads as 0
  kListLineNoComma = 2,  // corrupt: it has no comma
};

struct ListRange {
  int64_t first = 0;
  int64_t last = 0;
  // The line is "first,last" as "%ld,%ld" writes it, first at least 1: the
  // line it would be written as, so that it can be written back as it stands.
  bool plain = false;
};

// Reads the range of one line into *range. A line in the plain form is read
// at once; any other as the C library's base-10 conversion reads it: the
// first position from the start of the text, the last from behind its first
// comma. Returns one of the results above; *range holds a range only after
// kListLineRange.
int ReadListLine(const ListLine& line, ListRange* range);
