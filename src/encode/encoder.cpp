#include "encode/encoder.h"

#include <cstring>

#include "decode/crc32.h"

namespace {

DataLines LinesOf(const EncodeFields& f) {
  DataLines l;
  l.line = f.line;
  l.left = f.bytes;
  return l;
}

// Data lines for in[0..n) at out + *w, the last bytes one at a time through
// a spill block, so that the room is used to its last byte. False when the
// text does not fit.
bool PutData(DataLines* lines, const unsigned char* in, size_t n, unsigned char* out, size_t out_avail, size_t* w) {
  size_t wrote;
  size_t i = EncodeData(lines, in, n, out + *w, out_avail - *w, &wrote);
  *w += wrote;
  for (; i < n; ++i) {
    unsigned char spill[kEncodeMaxPerByte];
    EncodeData(lines, in + i, 1, spill, sizeof spill, &wrote);
    if (wrote > out_avail - *w) return false;
    std::memcpy(out + *w, spill, wrote);
    *w += wrote;
  }
  return true;
}

}  // namespace

size_t EncodeBound(const EncodeFields& f) {
  // Every byte at most two characters; every line but the last holds at
  // least `line` characters, or a read's 4095 where it ends early, and at
  // least one byte.
  const uint64_t n = f.bytes;
  const uint64_t shortest = f.line < kEncodeRead - 1 ? f.line : kEncodeRead - 1;
  if (n > (SIZE_MAX - 2 * kKeywordLineMax - f.name_len) / 6) return 0;
  const uint64_t lines = n == 0 ? 0 : (2 * n / shortest + 1 < n ? 2 * n / shortest + 1 : n);
  return static_cast<size_t>(2 * kKeywordLineMax + f.name_len + 2 * n + 2 * lines);
}

jexo_result EncodeWhole(const EncodeFields& f, const unsigned char* in, unsigned char* out, size_t out_avail,
                        size_t* written) {
  *written = 0;
  TextOut t{out, out_avail};
  PutHeadLines(f, &t);
  if (!t.ok) return JEXO_ERR_OUTPUT_TOO_SMALL;
  DataLines lines = LinesOf(f);
  size_t w = t.len;
  if (!PutData(&lines, in, f.bytes, out, out_avail, &w)) return JEXO_ERR_OUTPUT_TOO_SMALL;
  const uint32_t crc = jexo_crc32(0, in, f.bytes);
  TextOut end{out + w, out_avail - w};
  PutEndLine(f, crc, &end);
  if (!end.ok) return JEXO_ERR_OUTPUT_TOO_SMALL;
  *written = w + end.len;
  return JEXO_OK;
}

void StreamEncoderStart(StreamEncoder* e, const EncodeFields& f) {
  e->f = f;
  e->lines = LinesOf(f);
  e->crc_state = 0xFFFFFFFFu;
  TextOut t{e->head, sizeof e->head};
  PutHeadLines(f, &t);  // fits: the options are checked
  e->pending = e->head;
  e->pending_len = t.len;
  e->phase = StreamEncoder::kData;
}

jexo_result StreamEncode(StreamEncoder* e, const unsigned char* in, size_t in_len, size_t* in_used,
                         unsigned char* out, size_t out_avail, size_t* out_written, bool finish) {
  *in_used = 0;
  *out_written = 0;
  if (e->phase == StreamEncoder::kIdle) return JEXO_ERR_BAD_ARGUMENT;
  if (in_len > e->lines.left || (finish && in_len < e->lines.left)) return JEXO_ERR_BAD_ARGUMENT;
  size_t i = 0, w = 0;
  jexo_result result = JEXO_NEED_INPUT;
  for (;;) {
    const size_t give = e->pending_len < out_avail - w ? e->pending_len : out_avail - w;
    if (give != 0) std::memcpy(out + w, e->pending, give);
    e->pending += give;
    e->pending_len -= give;
    w += give;
    if (e->pending_len != 0) {
      result = JEXO_NEED_OUTPUT;
      break;
    }
    if (e->phase == StreamEncoder::kEnd) e->phase = StreamEncoder::kDone;
    if (e->phase == StreamEncoder::kDone) {
      result = JEXO_FINISHED;
      break;
    }
    if (e->lines.left == 0) {
      if (!finish) break;
      TextOut t{e->tail, sizeof e->tail};
      PutEndLine(e->f, ~e->crc_state, &t);
      e->pending = e->tail;
      e->pending_len = t.len;
      e->phase = StreamEncoder::kEnd;
      continue;
    }
    if (i == in_len) break;
    size_t wrote;
    size_t took = EncodeData(&e->lines, in + i, in_len - i, out + w, out_avail - w, &wrote);
    w += wrote;
    if (took == 0) {
      // Too little room for the next byte's characters: they wait.
      took = EncodeData(&e->lines, in + i, 1, e->spill, sizeof e->spill, &wrote);
      e->pending = e->spill;
      e->pending_len = wrote;
    }
    e->crc_state = g_crc32_update(e->crc_state, in + i, took);
    i += took;
  }
  *in_used = i;
  *out_written = w;
  return result;
}
