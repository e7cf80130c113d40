// Line reads from an input file through a block buffer of our own.
//
// ReadLine keeps the one contract that the whole program relies on: a read
// into a caller's buffer of N bytes takes at most N-1 bytes and stops after a
// line feed; a longer line arrives in pieces, a last line without a line feed
// whole. The text of a read ends at its first NUL; it is then cut at its last
// line feed and after that at its last carriage return.
#pragma once
#include <cstddef>
#include <memory>

struct File;

struct LineReader {
  File* file = nullptr;
  std::unique_ptr<char[]> buf;
  size_t pos = 0;  // next unread byte in buf
  size_t end = 0;  // bytes valid in buf
  bool eof = false;
  int error = 0;  // errno of a failed block read, which ended the input
  // A sourcefile's name, for ReadSourceLine's report of a read error.
  const char* name = nullptr;
  bool error_reported = false;
};

// Size of one block read from the file.
constexpr size_t kLineReaderBlock = 64 * 1024;

void LineReaderInit(LineReader* r, File* file);

// Reads one line into out (capacity n >= 2). Returns the length of the text
// after the cuts, NUL-terminated in out, or -1 at the end of the file when
// nothing was read. A read error ends the input too, and is kept in `error`.
int ReadLine(LineReader* r, char* out, int n);

// The cuts alone, on a read of `len` bytes in `text`: returns the length of
// the text that remains (NUL-terminated in text).
int CutRead(char* text, size_t len);
