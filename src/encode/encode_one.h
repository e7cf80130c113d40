// One byte by every rule: the reference's step, inline for every variant's
// line edges.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/format.h"
#include "encode/data_lines.h"

// NUL, LF, CR and the escape character: escaped wherever they stand.
inline bool EncodeAlwaysEscaped(unsigned char c) { return c == 0 || c == '\n' || c == '\r' || c == kEscape; }

// Whether the character c at column col of a line of `line` characters is
// escaped; `last` tells that its byte is the file's last.
inline bool EncodeNeedsEscape(unsigned char c, uint32_t col, uint32_t line, bool last) {
  if (EncodeAlwaysEscaped(c)) return true;
  const uint32_t in_read = col % kEncodeRead;
  if (c == '.') return in_read == 0;
  // A tab or blank that ends a line, or that stands where a line may end
  // early (in front of the read's last character), would be trailing.
  if (c == '\t' || c == ' ') return col == 0 || col + 1 >= line || last || in_read == kEncodeRead - 2;
  return false;
}

inline size_t EncodeLineEnd(unsigned char* out) {
  out[0] = '\r';
  out[1] = '\n';
  return 2;
}

// One byte, with room for kEncodeMaxPerByte characters at out; returns the
// characters written.
inline size_t EncodeDataOne(DataLines* s, unsigned char b, unsigned char* out) {
  const unsigned char c = static_cast<unsigned char>(b + kOffset);
  const bool last = s->left == 1;
  uint32_t col = s->col;
  size_t w = 0;
  bool escape = EncodeNeedsEscape(c, col, s->line, last);
  if (escape && col % kEncodeRead == kEncodeRead - 1) {
    // The escape would end a read: the line ends here instead.
    w += EncodeLineEnd(out);
    col = 0;
    escape = EncodeNeedsEscape(c, col, s->line, last);
  }
  if (escape) {
    out[w++] = kEscape;
    out[w++] = static_cast<unsigned char>(c + kEscapeOffset);
    col += 2;
  } else {
    out[w++] = c;
    col += 1;
  }
  s->left -= 1;
  if (col >= s->line || s->left == 0) {
    w += EncodeLineEnd(out + w);
    col = 0;
  }
  s->col = col;
  return w;
}
