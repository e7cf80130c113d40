#include "common/read_line.h"

#include <cstring>

#include "common/read_ahead.h"
#include "platform/file.h"

void ReadAheadEnd::operator()(ReadAhead* a) const { ReadAheadStop(a); }

void LineReaderInit(LineReader* r, File* file, int64_t read_ahead_from) {
  r->ahead.reset();
  r->file = file;
  r->buf = r->own.get();
  r->pos = r->end = 0;
  const int64_t length = FileRegularLength(file);
  r->read_ahead = length >= 0 && length >= read_ahead_from;
  r->eof = false;
  r->error = 0;
  r->name = nullptr;
  r->error_reported = false;
}

namespace {

// The stage's next block behind the unread bytes, which are copied into the
// room in front of it; they stay where they are when the input has ended.
bool TakeBlock(LineReader* r) {
  const ReadAheadBlock b = ReadAheadTake(r->ahead.get());
  if (b.len == 0) {
    r->error = b.error;
    r->eof = true;
    return false;
  }
  const size_t carry = r->end - r->pos;
  if (carry > 0) std::memcpy(b.data - carry, r->buf + r->pos, carry);
  ReadAheadGiveBack(r->ahead.get());
  r->buf = b.data - kLineReaderMaxRead;
  r->pos = kLineReaderMaxRead - carry;
  r->end = kLineReaderMaxRead + b.len;
  return true;
}

// Moves the unread bytes (the start of a read that crosses the end of the
// block, so fewer than kLineReaderMaxRead) down to the start of the buffer and
// reads the next block behind them. Returns false at the end of the input.
bool Refill(LineReader* r) {
  if (r->eof) return false;
  if (r->read_ahead) {
    // Started at the first read, as the block below is taken.
    r->read_ahead = false;
    r->ahead.reset(ReadAheadStart(r->file));
  }
  if (r->ahead) return TakeBlock(r);
  // Taken at the first read: a reader that never reads costs no block.
  if (!r->own) {
    r->own.reset(new char[kLineReaderBlock + kLineReaderMaxRead]);
    r->buf = r->own.get();
  }
  const size_t carry = r->end - r->pos;
  if (r->pos > 0) {
    if (carry > 0) std::memmove(r->buf, r->buf + r->pos, carry);
    r->pos = 0;
    r->end = carry;
  }
  if (r->before_wait && FileRegularLength(r->file) < 0 && FileReadWouldWait(r->file)) {
    r->before_wait(r->before_wait_arg);
  }
  long got = FileRead(r->file, r->buf + carry, kLineReaderBlock);
  if (got <= 0) {
    if (got < 0) r->error = LastError();
    r->eof = true;
    return false;
  }
  r->end = carry + static_cast<size_t>(got);
  return true;
}

}  // namespace

bool LineReaderFill(LineReader* r) { return r->pos == r->end && Refill(r); }

bool LineReaderWouldWait(const LineReader* r, size_t limit) {
  if (r->eof || r->ahead || FileRegularLength(r->file) >= 0) return false;
  const size_t avail = r->end - r->pos;
  if (avail >= limit || (avail > 0 && std::memchr(r->buf + r->pos, '\n', avail))) return false;
  return FileReadWouldWait(r->file);
}

long ReadRaw(LineReader* r, size_t limit, const char** text) { return ReadRawOn(r, limit, text, 0); }

long ReadRawOn(LineReader* r, size_t limit, const char** text, size_t scanned) {
  for (;;) {
    const size_t avail = r->end - r->pos;
    const size_t want = avail < limit ? avail : limit;
    const char* src = r->buf + r->pos;
    if (want > scanned) {
      if (const void* lf = std::memchr(src + scanned, '\n', want - scanned)) {
        size_t n = static_cast<size_t>(static_cast<const char*>(lf) - src) + 1;
        r->pos += n;
        *text = src;
        return static_cast<long>(n);
      }
      scanned = want;
    }
    if (want == limit) {
      r->pos += limit;
      *text = src;
      return static_cast<long>(limit);
    }
    // The read goes on beyond the bytes at hand.
    if (!Refill(r)) {
      if (avail == 0) return -1;
      *text = r->buf + r->pos;
      r->pos += avail;
      return static_cast<long>(avail);
    }
  }
}

int CutRead(char* text, size_t len) {
  len = CutLength(text, len);
  text[len] = '\0';
  return static_cast<int>(len);
}

int ReadLine(LineReader* r, char* out, int n) {
  const char* text;
  long got = ReadRaw(r, static_cast<size_t>(n - 1), &text);
  if (got < 0) return -1;
  std::memcpy(out, text, static_cast<size_t>(got));
  return CutRead(out, static_cast<size_t>(got));
}
