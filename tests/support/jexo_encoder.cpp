/*
 * Makes encoded messages in two ways. Inputs held in memory go through Encode, which wraps the
 * library's encoder; the helpers around it set the options and then cut or rewrite the returned
 * text. Large payloads exist as random blocks amid zeros and are written to a descriptor piece by
 * piece, with the header and end lines put together here. That path reuses one encoded 64 KiB run
 * of zeros and moves the CRC registers over such runs with a precomputed map.
 */
#include "support/jexo_encoder.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

namespace testenc {

// Works on the raw register in reflected bit order and inverts nothing, so a caller can feed data
// in pieces and carry the state along. Crc32UpdateZeros depends on this: over zero bytes each step
// is linear in the register.
uint32_t BitwiseCrc32Update(uint32_t crc, std::string_view data) {
  for (unsigned char b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

uint32_t BitwiseCrc32(std::string_view data) { return ~BitwiseCrc32Update(0xFFFFFFFFu, data); }

namespace {

constexpr uint64_t kZeroBlock = 64 * 1024;

// Column i: what 64 KiB of zero bytes make of the register holding bit i alone.
const std::array<uint32_t, 32>& ZeroBlockMap() {
  // Built once, at the first call, by running each of the 32 single-bit registers over a real
  // block of zeros.
  static const std::array<uint32_t, 32> map = [] {
    std::array<uint32_t, 32> m{};
    const std::string zeros(kZeroBlock, '\0');
    for (int i = 0; i < 32; ++i) m[i] = BitwiseCrc32Update(1u << i, zeros);
    return m;
  }();
  return map;
}

}  // namespace

uint32_t Crc32UpdateZeros(uint32_t state, uint64_t n) {
  const auto& map = ZeroBlockMap();
  // The register is the XOR of its set bits, so the XOR of their columns is the register one block
  // later. For n = 150000 the loop runs twice (131072 bytes) and the remaining 18928 bytes go
  // through bit by bit.
  for (; n >= kZeroBlock; n -= kZeroBlock) {
    uint32_t next = 0;
    for (int i = 0; i < 32; ++i)
      if (state >> i & 1) next ^= map[i];
    state = next;
  }
  return BitwiseCrc32Update(state, std::string(n, '\0'));
}

std::string Hex8(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

std::string Encode(std::string_view bytes, const jexo_encode_options& o) {
  // Sized by the library's upper bound, then cut to the length that the call reports.
  std::string out(jexo_encode_bound(&o, bytes.size()), '\0');
  size_t n = 0;
  const jexo_result r = jexo_encode(bytes.data(), bytes.size(), out.data(), out.size(), &o, &n);
  if (r != JEXO_OK) throw std::logic_error(std::string("jexo_encode: ") + jexo_result_name(r));
  out.resize(n);
  return out;
}

namespace {

// Holds a pointer into `name`, whose bytes must outlive the returned options. Fields not set here
// stay zero; EncodePart fills in those of a part.
jexo_encode_options Options(std::string_view name, int line_length) {
  jexo_encode_options o{};
  o.name = name.data();
  o.name_len = name.size();
  o.line = line_length;
  return o;
}

// The library ends every line in CR LF, and a data line holds no CR or LF of
// its own: each CR LF is a line end.
std::string WithLineEnds(std::string text, std::string_view eol) {
  if (eol == "\r\n") return text;
  std::string out;
  for (size_t at = 0; at < text.size();) {
    // Counts on the last line ending in CR LF as well, so that each search finds a match.
    const size_t crlf = text.find("\r\n", at);
    out.append(text, at, crlf - at);
    out += eol;
    at = crlf + 2;
  }
  return out;
}

}  // namespace

std::string EncodeDataLines(std::string_view data, int line_length, std::string_view eol) {
  // The file's text without its trigger line and its end line.
  std::string text = Encode(data, Options("", line_length));
  const size_t first = text.find("\r\n") + 2;
  // Searching from the back finds the end line even if a data line holds the same characters.
  const size_t last = text.rfind("=jend ");
  return WithLineEnds(text.substr(first, last - first), eol);
}

std::string EncodeFile(std::string_view name, std::string_view data, int line_length, std::string_view eol) {
  return WithLineEnds(Encode(data, Options(name, line_length)), eol);
}

std::string EncodePart(std::string_view name, std::string_view whole, int part, int64_t begin, int64_t end,
                       int line_length, int64_t whole_crc) {
  jexo_encode_options o = Options(name, line_length);
  o.part = part;
  o.begin = begin;
  o.end = end;
  o.size = static_cast<int64_t>(whole.size());
  o.has_crc32 = 1;
  // whole_crc has 64 bits so that a negative value can mean "not given" while every 32-bit CRC,
  // 0xFFFFFFFF included, can still be passed.
  o.crc32 = whole_crc >= 0 ? static_cast<uint32_t>(whole_crc) : jexo_crc32(0, whole.data(), whole.size());
  // The range is 1-based and inclusive: begin 101 and end 200 take 100 bytes from index 100.
  return Encode(whole.substr(static_cast<size_t>(begin - 1), static_cast<size_t>(end - begin + 1)), o);
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

std::string EveryByteValue(size_t repeat) {
  std::string s;
  for (size_t r = 0; r < repeat; ++r)
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

std::string HostileBytes(size_t n, uint32_t seed) {
  const unsigned char chars[] = {0, '\n', '\r', '=', '.', '\t', ' ', 'a'};
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  // Encoding adds 42 modulo 256, so 42 comes off here: '=' (61) is made from byte 19, NUL from
  // byte 214.
  for (char& b : s) b = static_cast<char>(chars[gen() % sizeof chars] - 42);
  return s;
}

Payload MakePayload(int64_t size, uint32_t seed, const std::vector<int64_t>& marks) {
  std::mt19937_64 gen(seed);
  // These spans may overlap or reach outside the payload; the sweep after the sort trims them.
  std::vector<std::pair<int64_t, int64_t>> spans = {{0, 3000}, {size - 4097, size}};
  for (int64_t m : marks) spans.emplace_back(m - 2500, m + 2500);
  for (int k = 0; k < 40 && size > 0; ++k) {
    int64_t at = static_cast<int64_t>(gen() % static_cast<uint64_t>(size));
    spans.emplace_back(at, at + 1 + static_cast<int64_t>(gen() % 30000));
  }
  std::sort(spans.begin(), spans.end());
  Payload p;
  p.size = size;
  int64_t covered = 0;
  for (auto [from, to] : spans) {
    // Each span loses what earlier ones cover: [0, 3000) and [2000, 7000) become [0, 3000) and
    // [3000, 7000). Since covered starts at 0, a mark near the start yields no negative offset.
    from = std::max(from, covered);
    to = std::min(to, size);
    if (from >= to) continue;
    p.blocks.emplace_back(from, RandomBytes(static_cast<size_t>(to - from), static_cast<uint32_t>(gen())));
    covered = to;
  }
  return p;
}

void PayloadBytes(const Payload& p, int64_t offset, char* out, size_t n) {
  std::memset(out, 0, n);
  const int64_t end = offset + static_cast<int64_t>(n);
  for (const auto& [at, bytes] : p.blocks) {
    // Copies just the overlap: for a block of 500 bytes at 1000 and a request for 100 bytes at
    // 1200, bytes 200 to 299 of the block land at out[0].
    int64_t from = std::max(at, offset), to = std::min(at + static_cast<int64_t>(bytes.size()), end);
    if (from < to) std::memcpy(out + (from - offset), bytes.data() + (from - at), static_cast<size_t>(to - from));
  }
}

namespace {

// Buffered writes to a pipe; after a failed write everything is dropped.
struct FdWriter {
  int fd;
  std::string buf;
  bool ok = true;
  void Flush() {
    // A pipe may take part of the buffer, so writing resumes behind what was accepted.
    for (size_t at = 0; ok && at < buf.size();) {
      ssize_t w = ::write(fd, buf.data() + at, buf.size() - at);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else at += static_cast<size_t>(w);
    }
    buf.clear();
  }
  void Put(std::string_view s) {
    buf += s;
    // Less than 1 MiB stays buffered, so callers must Flush at the end before they trust `ok`.
    if (buf.size() >= (1u << 20)) Flush();
  }
};

// Data lines of the payload's bytes [from, to), and the CRC registers of
// both kept up to date. Each run of zeros and each random block begins a new
// line, so that 64 KiB of zeros always encode to the same 512 lines.
void StreamRange(FdWriter* w, const Payload& p, int64_t from, int64_t to, uint32_t* part_crc, uint32_t* whole_crc) {
  // Uses the default line length of 128, which the =jbegin lines of StreamFile and StreamParts
  // announce; the two must agree.
  static const std::string zero_lines = EncodeDataLines(std::string(kZeroBlock, '\0'));
  // Finds the first block that starts after `from`, then steps back one, since the block before
  // may still cover `from`. If it ended earlier, the loop skips it.
  auto block = std::upper_bound(p.blocks.begin(), p.blocks.end(), from,
                                [](int64_t v, const auto& b) { return v < b.first; });
  if (block != p.blocks.begin()) --block;
  for (int64_t at = from; at < to && w->ok;) {
    while (block != p.blocks.end() && block->first + static_cast<int64_t>(block->second.size()) <= at) ++block;
    if (block != p.blocks.end() && block->first <= at) {
      int64_t n = std::min(to, block->first + static_cast<int64_t>(block->second.size())) - at;
      std::string_view bytes = std::string_view(block->second).substr(static_cast<size_t>(at - block->first),
                                                                       static_cast<size_t>(n));
      w->Put(EncodeDataLines(bytes));
      *part_crc = BitwiseCrc32Update(*part_crc, bytes);
      *whole_crc = BitwiseCrc32Update(*whole_crc, bytes);
      at += n;
      continue;
    }
    // Here the next block starts after `at`, so n is at least 1 and the loop moves on.
    int64_t n = std::min(to, block != p.blocks.end() ? block->first : to) - at;
    *part_crc = Crc32UpdateZeros(*part_crc, static_cast<uint64_t>(n));
    *whole_crc = Crc32UpdateZeros(*whole_crc, static_cast<uint64_t>(n));
    int64_t left = n;
    for (; left >= static_cast<int64_t>(kZeroBlock) && w->ok; left -= static_cast<int64_t>(kZeroBlock))
      w->Put(zero_lines);
    if (left > 0) w->Put(EncodeDataLines(std::string(static_cast<size_t>(left), '\0')));
    at += n;
  }
}

}  // namespace

bool StreamFile(int fd, std::string_view name, const Payload& p) {
  FdWriter w{fd, {}};
  const std::string size = std::to_string(p.size);
  w.Put("=jbegin line=128 size=" + size + " name=" + std::string(name) + "\r\n");
  uint32_t crc = 0xFFFFFFFFu, unused = 0;
  StreamRange(&w, p, 0, p.size, &crc, &unused);
  w.Put("=jend size=" + size + " crc32=" + Hex8(~crc) + "\r\n");
  w.Flush();
  return w.ok;
}

// `whole` runs on through all parts while `crc` restarts in each, so the parts must be made in
// order. With size 250 and part_size 100 the ranges are 1-100, 101-200 and 201-250, and the third
// carries crc32=. part_size must be positive; an empty payload writes nothing and returns true.
bool StreamParts(int fd, std::string_view name, const Payload& p, int64_t part_size) {
  FdWriter w{fd, {}};
  uint32_t whole = 0xFFFFFFFFu;
  int part = 1;
  for (int64_t from = 0; from < p.size && w.ok; from += part_size, ++part) {
    const int64_t to = std::min(p.size, from + part_size);
    const std::string k = std::to_string(part);
    w.Put("=jbegin part=" + k + " line=128 size=" + std::to_string(p.size) + " name=" + std::string(name) + "\r\n");
    w.Put("=jpart begin=" + std::to_string(from + 1) + " end=" + std::to_string(to) + "\r\n");
    uint32_t crc = 0xFFFFFFFFu;
    StreamRange(&w, p, from, to, &crc, &whole);
    std::string end = "=jend size=" + std::to_string(to - from) + " part=" + k + " pcrc32=" + Hex8(~crc);
    if (to == p.size) end += " crc32=" + Hex8(~whole);
    w.Put(end + "\r\n");
  }
  w.Flush();
  return w.ok;
}

}  // namespace testenc
