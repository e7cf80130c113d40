#include "common/read_line.h"

#include <cstring>

#include "platform/file.h"

void LineReaderInit(LineReader* r, File* file) {
  r->file = file;
  r->buf.reset(new char[kLineReaderBlock]);
  r->pos = r->end = 0;
  r->eof = false;
  r->error = 0;
  r->name = nullptr;
  r->error_reported = false;
}

namespace {

bool Refill(LineReader* r) {
  if (r->eof) return false;
  long got = FileRead(r->file, r->buf.get(), kLineReaderBlock);
  if (got <= 0) {
    if (got < 0) r->error = LastError();
    r->eof = true;
    return false;
  }
  r->pos = 0;
  r->end = static_cast<size_t>(got);
  return true;
}

}  // namespace

int CutRead(char* text, size_t len) {
  // A NUL ends the text; the line end can only stand behind it, so the cuts
  // below see nothing of what follows it.
  if (const void* nul = std::memchr(text, '\0', len)) len = static_cast<const char*>(nul) - text;
  // Only the byte that ended the read can be a line feed.
  if (len > 0 && text[len - 1] == '\n') --len;
  if (const void* cr = memrchr(text, '\r', len)) len = static_cast<const char*>(cr) - text;
  text[len] = '\0';
  return static_cast<int>(len);
}

int ReadLine(LineReader* r, char* out, int n) {
  const size_t limit = static_cast<size_t>(n - 1);
  size_t got = 0;
  while (got < limit) {
    if (r->pos == r->end && !Refill(r)) break;
    size_t take = r->end - r->pos;
    if (take > limit - got) take = limit - got;
    const char* src = r->buf.get() + r->pos;
    if (const void* lf = std::memchr(src, '\n', take)) {
      size_t upto = static_cast<size_t>(static_cast<const char*>(lf) - src) + 1;
      std::memcpy(out + got, src, upto);
      r->pos += upto;
      got += upto;
      break;
    }
    std::memcpy(out + got, src, take);
    r->pos += take;
    got += take;
  }
  if (got == 0) return -1;
  return CutRead(out, got);
}
