#include "encode/data_lines.h"

#include <algorithm>
#include <cstring>

#include "common/format.h"

namespace {

// NUL, LF, CR and the escape character: escaped wherever they stand.
inline bool AlwaysEscaped(unsigned char c) { return c == 0 || c == '\n' || c == '\r' || c == kEscape; }

// Whether the character c at column col of a line of `line` characters is
// escaped; `last` tells that its byte is the file's last.
inline bool NeedsEscape(unsigned char c, uint32_t col, uint32_t line, bool last) {
  if (AlwaysEscaped(c)) return true;
  const uint32_t in_read = col % kEncodeRead;
  if (c == '.') return in_read == 0;
  // A tab or blank that ends a line, or that stands where a line may end
  // early (in front of the read's last character), would be trailing.
  if (c == '\t' || c == ' ') return col == 0 || col + 1 >= line || last || in_read == kEncodeRead - 2;
  return false;
}

inline size_t PutLineEnd(unsigned char* out) {
  out[0] = '\r';
  out[1] = '\n';
  return 2;
}

// One byte, with room for kEncodeMaxPerByte characters at out; returns the
// characters written.
inline size_t EncodeOne(DataLines* s, unsigned char b, unsigned char* out) {
  const unsigned char c = static_cast<unsigned char>(b + kOffset);
  const bool last = s->left == 1;
  uint32_t col = s->col;
  size_t w = 0;
  bool escape = NeedsEscape(c, col, s->line, last);
  if (escape && col % kEncodeRead == kEncodeRead - 1) {
    // The escape would end a read: the line ends here instead.
    w += PutLineEnd(out);
    col = 0;
    escape = NeedsEscape(c, col, s->line, last);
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
    w += PutLineEnd(out + w);
    col = 0;
  }
  s->col = col;
  return w;
}

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// The high bit of each byte of x that is zero, exact up to the first such
// byte (a borrow may mark bytes above it too).
inline uint64_t ZeroBytes(uint64_t x) { return (x - kOnes) & ~x & kHighs; }

}  // namespace

size_t EncodeDataBytewise(DataLines* s, const unsigned char* in, size_t n, unsigned char* out, size_t room,
                          size_t* written) {
  size_t i = 0, w = 0;
  while (i < n && room - w >= kEncodeMaxPerByte) w += EncodeOne(s, in[i++], out + w);
  *written = w;
  return i;
}

size_t EncodeDataWords(DataLines* s, const unsigned char* in, size_t n, unsigned char* out, size_t room,
                       size_t* written) {
  size_t i = 0, w = 0;
  while (i < n && room - w >= kEncodeMaxPerByte) {
    // Eight bytes at columns col..col+7 need only the escapes of NUL, LF, CR
    // and '=' when none of them starts the line or a read, ends the line,
    // stands in front of a read's last character or is the file's last; an
    // escape among them then ends at col+8 at the latest, inside the read.
    uint32_t col = s->col;
    const uint32_t in_read = col % kEncodeRead;
    const int64_t last_col = std::min<int64_t>(int64_t{s->line} - 9, int64_t{col} - in_read + kEncodeRead - 10);
    if (col != 0 && in_read != 0 && int64_t{col} <= last_col) {
      uint64_t left = s->left;
      while (n - i >= 8 && left > 8 && room - w >= 16 && int64_t{col} <= last_col) {
        uint64_t v;
        std::memcpy(&v, in + i, 8);
        // Each byte plus 42 modulo 256, with no carry between bytes.
        const uint64_t c = ((v & ~kHighs) + kOnes * kOffset) ^ (v & kHighs);
        const uint64_t critical = ZeroBytes(c) | ZeroBytes(c ^ (kOnes * '\n')) | ZeroBytes(c ^ (kOnes * '\r')) |
                                  ZeroBytes(c ^ (kOnes * kEscape));
        std::memcpy(out + w, &c, 8);
        if (critical == 0) {
          i += 8, w += 8, col += 8, left -= 8;
          continue;
        }
        const unsigned k = static_cast<unsigned>(__builtin_ctzll(critical)) / 8;
        out[w + k] = kEscape;
        out[w + k + 1] = static_cast<unsigned char>((c >> (8 * k)) + kEscapeOffset);
        i += k + 1, w += k + 2, col += k + 2, left -= k + 1;
        if (col >= s->line) {
          w += PutLineEnd(out + w);
          col = 0;
          break;
        }
      }
      s->col = col;
      s->left = left;
      if (i == n || room - w < kEncodeMaxPerByte) break;
    }
    w += EncodeOne(s, in[i++], out + w);
  }
  *written = w;
  return i;
}

namespace {

constexpr EncodeDataVariant kEncodeDataVariants[] = {
    {"words", EncodeDataWords},
    {"bytewise", EncodeDataBytewise},
};

}  // namespace

std::span<const EncodeDataVariant> EncodeDataVariants() { return kEncodeDataVariants; }
