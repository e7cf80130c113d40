// Line reads from an input file through a block buffer of our own.
//
// ReadLine keeps the one contract that the whole program relies on: a read
// into a caller's buffer of N bytes takes at most N-1 bytes and stops after a
// line feed; a longer line arrives in pieces, a last line without a line feed
// whole. The text of a read ends at its first NUL; it is then cut at its last
// line feed and after that at its last carriage return.
//
// ReadRaw is the core beneath it: it hands out the same read as a view into
// the reader's own buffer, so that the decoder reads its data lines without a
// copy. Only a read that crosses the end of a block moves its first bytes
// down to the start of the buffer before the next block is read behind them.
//
// A large regular file is read ahead by a thread of its own (the reader
// stage, common/read_ahead.h) in blocks of its own: the buffer is then the
// stage's block at hand, and a read that crosses its end has its first bytes
// copied into the room in front of the next block. The reads are the same.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/line_scan.h"

struct File;

// Size of one block read from the file.
constexpr size_t kLineReaderBlock = 128 * 1024;
// The longest read any caller asks for (the scan's 8191 characters).
constexpr size_t kLineReaderMaxRead = 8191;
// The smallest regular file that is read ahead: at 6 MiB the thread and the
// first touches of its ring still cost more than the overlap gains, from
// about 16 MiB on they cost less.
constexpr int64_t kReadAheadFrom = 16 * 1024 * 1024;

struct ReadAhead;
// Stops the reader stage's thread and frees its ring (common/read_ahead.h).
struct ReadAheadEnd {
  void operator()(ReadAhead* a) const;
};

struct LineReader {
  File* file = nullptr;
  char* buf = nullptr;          // the bytes read: `own`, or the stage's block at hand
  std::unique_ptr<char[]> own;  // kLineReaderBlock + kLineReaderMaxRead, at the first read
  size_t pos = 0;               // next unread byte in buf
  size_t end = 0;               // bytes valid in buf
  bool read_ahead = false;      // to be read ahead, from the first read on
  // The reader stage, once started; stopped when the reader goes, wherever
  // its input is.
  std::unique_ptr<ReadAhead, ReadAheadEnd> ahead;
  bool eof = false;
  int error = 0;  // errno of a failed block read, which ended the input
  // A sourcefile's name, for ReadSourceLine's report of a read error.
  const char* name = nullptr;
  bool error_reported = false;
  // Called before a read of the input that would wait for it (a pipe with
  // nothing in it now), with `before_wait_arg`: what the program holds back
  // while it reads goes out before it waits.
  void (*before_wait)(void*) = nullptr;
  void* before_wait_arg = nullptr;
};

// Sets up the reader at the start of `file`. A regular file of at least
// `read_ahead_from` bytes is read ahead (FileRegularLength; never standard
// input, a FIFO or a device); tests pass 0 to read ahead any regular file,
// INT64_MAX to read none ahead.
void LineReaderInit(LineReader* r, File* file, int64_t read_ahead_from = kReadAheadFrom);

// Reads one line of at most `limit` bytes (1 to kLineReaderMaxRead), stopping
// after a line feed. Returns the length of the read as it came from the file,
// before any cut, with *text pointing at it inside the reader's buffer (valid
// up to the next read), or -1 at the end of the file when nothing was read.
long ReadRaw(LineReader* r, size_t limit, const char** text);

// ReadRaw from the read position on, where `scanned` bytes are known to hold
// no line feed.
long ReadRawOn(LineReader* r, size_t limit, const char** text, size_t scanned);

// ReadRaw with the length of the read's text after the cuts in *cut,
// as CutLength gives it. The common read (the whole line in the buffer, no
// NUL, no carriage return but the one right before the line feed) takes one
// pass of ScanLine; any other goes through ReadRawOn and CutLength.
inline long ReadCutInline(LineReader* r, size_t limit, const char** text, size_t* cut) {
  const size_t avail = r->end - r->pos;
  const size_t want = avail < limit ? avail : limit;
  if (want > 0) {
    const char* src = r->buf + r->pos;
    bool plain;
    const size_t lf = ScanLine(src, want, &plain);
    if (lf < want) {
      const size_t n = lf + 1;
      r->pos += n;
      *text = src;
      *cut = plain ? PlainCut(src, lf) : CutLength(src, n);
      return static_cast<long>(n);
    }
  }
  const long got = ReadRawOn(r, limit, text, want);
  if (got >= 0) *cut = CutLength(*text, static_cast<size_t>(got));
  return got;
}

// The bytes of the buffer not yet read, as a view (valid up to the next
// read); nullptr and 0 before the first read. Whole lines taken from it and
// stepped past with LineReaderSkip are read exactly as ReadRaw reads them.
inline const char* LineReaderUnread(const LineReader* r, size_t* len) {
  *len = r->end - r->pos;
  return r->buf + r->pos;
}

// When every byte of the buffer has been read: reads the next block into it.
// Returns false at the end of the input (a read error ends it too, and is
// kept in `error`), and when unread bytes are left.
bool LineReaderFill(LineReader* r);

// True when the next read of at most `limit` bytes would wait for its input:
// the bytes at hand hold no whole read, and the input has nothing more now.
bool LineReaderWouldWait(const LineReader* r, size_t limit);

// Steps past the first n (at most all) of the unread bytes.
inline void LineReaderSkip(LineReader* r, size_t n) { r->pos += n; }

// Reads one line into out (capacity n >= 2). Returns the length of the text
// after the cuts, NUL-terminated in out, or -1 at the end of the file when
// nothing was read. A read error ends the input too, and is kept in `error`.
int ReadLine(LineReader* r, char* out, int n);

// The cuts alone, on a read of `len` bytes in `text`: returns the length of
// the text that remains (NUL-terminated in text).
int CutRead(char* text, size_t len);
