#include "encode/data_lines.h"

#include <algorithm>
#include <cstring>

#include "common/format.h"
#include "encode/encode_one.h"

#if defined(__x86_64__)
#include "encode/x86/data_lines_x86.h"
#endif

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// The high bit of each byte of x that is zero; no carry crosses a byte.
inline uint64_t ZeroBytes(uint64_t x) { return ~(((x & ~kHighs) + ~kHighs) | x) & kHighs; }

// The characters of eight bytes: each plus 42 modulo 256.
inline uint64_t Chars(uint64_t v) { return ((v & ~kHighs) + kOnes * kOffset) ^ (v & kHighs); }

// The high bit of each character that is NUL, LF, CR or '='.
inline uint64_t AlwaysEscapedBytes(uint64_t c) {
  return ZeroBytes(c) | ZeroBytes(c ^ (kOnes * '\n')) | ZeroBytes(c ^ (kOnes * '\r')) | ZeroBytes(c ^ (kOnes * kEscape));
}

}  // namespace

size_t EncodeDataBytewise(DataLines* s, const unsigned char* in, size_t n, unsigned char* out, size_t room,
                          size_t* written) {
  size_t i = 0, w = 0;
  while (i < n && room - w >= kEncodeMaxPerByte) w += EncodeDataOne(s, in[i++], out + w);
  *written = w;
  return i;
}

size_t EncodeDataWords(DataLines* s, const unsigned char* in, size_t n, unsigned char* out, size_t room,
                       size_t* written) {
  size_t i = 0, w = 0;
  while (i < n && room - w >= kEncodeMaxPerByte) {
    // Columns from 1 to before `plain_end` take a plain character under no
    // rule but the four characters' own: none starts the line or a read,
    // ends the line, or stands in front of a read's last character; and an
    // escape that begins there ends in the read.
    uint32_t col = s->col;
    const uint32_t plain_end = EncodePlainEnd(*s);
    if (col != 0 && col % kEncodeRead != 0 && col < plain_end) {
      uint64_t left = s->left;  // more than 8: none of the bytes is the file's last
      // Whole words, where no line ends even if all eight are escaped.
      while (col + 16 <= plain_end && n - i >= 8 && left > 8 && room - w >= 16) {
        uint64_t v;
        std::memcpy(&v, in + i, 8);
        const uint64_t c = Chars(v), escaped = AlwaysEscapedBytes(c);
        if (escaped == 0) {
          std::memcpy(out + w, &c, 8);
          i += 8, w += 8, col += 8, left -= 8;
          continue;
        }
        for (unsigned k = 0; k < 8; ++k) {
          const unsigned e = (escaped >> (8 * k + 7)) & 1;
          out[w] = kEscape;  // overwritten by a plain character
          out[w + e] = static_cast<unsigned char>((c >> (8 * k)) + e * kEscapeOffset);
          w += 1 + e;
        }
        i += 8, left -= 8, col += 8 + static_cast<uint32_t>(__builtin_popcountll(escaped));
      }
      // Up to the line's end: the plain characters to the first escape.
      while (col < plain_end && n - i >= 8 && left > 8 && room - w >= 16) {
        const unsigned take = std::min(8u, plain_end - col);
        uint64_t v;
        std::memcpy(&v, in + i, 8);
        const uint64_t c = Chars(v);
        const uint64_t escaped = AlwaysEscapedBytes(c) & (take == 8 ? ~0ull : (1ull << (8 * take)) - 1);
        std::memcpy(out + w, &c, 8);
        if (escaped == 0) {
          i += take, w += take, col += take, left -= take;
          continue;
        }
        const unsigned k = static_cast<unsigned>(__builtin_ctzll(escaped)) / 8;
        out[w + k] = kEscape;
        out[w + k + 1] = static_cast<unsigned char>((c >> (8 * k)) + kEscapeOffset);
        i += k + 1, w += k + 2, col += k + 2, left -= k + 1;
        if (col >= s->line) {
          w += EncodeLineEnd(out + w);
          col = 0;
          break;
        }
      }
      s->col = col;
      s->left = left;
      if (i == n || room - w < kEncodeMaxPerByte) break;
    }
    w += EncodeDataOne(s, in[i++], out + w);
  }
  *written = w;
  return i;
}

namespace {

constexpr KernelVariant<EncodeDataFn> kEncodeDataVariants[] = {
#if defined(__x86_64__)
    {"avx2", kEncodeDataAvx2Needs, EncodeDataAvx2},
#endif
    {"words", 0, EncodeDataWords},
    {"bytewise", 0, EncodeDataBytewise},
};

}  // namespace

constinit DispatchedKernel<EncodeDataFn> g_encode_data{kFirstCall<&g_encode_data, kEncodeDataVariants>};

std::span<const KernelVariant<EncodeDataFn>> EncodeDataVariants() { return kEncodeDataVariants; }
