#include "decode/stream_decoder.h"

#include <cstring>

#include "common/line_scan.h"
#include "decode/article_end.h"
#include "decode/data_line.h"
#include "decode/line_fields.h"
#include "decode/plain_reads.h"

namespace {

// The caller's chunk and output room in one call.
struct Input {
  const unsigned char* p;
  size_t len;
  size_t pos;
  bool finish;
  // Article mode: the chunk is searched for the line "." from its start up
  // to searched_to, and holds it at body_end (SIZE_MAX: not so far).
  bool line_start;  // in->p[0] starts a line
  size_t searched_to;
  size_t body_end;
};

struct Output {
  unsigned char* p;
  size_t avail;
  size_t pos;
  size_t crc_done;  // the bytes before it are in the CRC
};

// One read at hand: its bytes as the line reader would return them, and the
// length of its text after the cuts.
struct Read {
  const char* text;
  size_t raw;
  size_t cut;
  bool was_start;  // it begins a physical line
};

enum class Take { kRead, kNeedInput, kNone };

// Takes the next read of at most `limit` characters: from the chunk where
// it lies whole in it, from `buf` where an earlier chunk began it. A read
// that the chunk leaves unfinished goes into `buf` (kNeedInput), unless the
// input is finished: then it ends with the input. kNone: nothing is left.
Take TakeRead(jexo_decoder* d, char* buf, size_t limit, Input* in, Read* r) {
  const size_t want = limit - d->carry;
  const size_t avail = in->len - in->pos;
  const size_t look = avail < want ? avail : want;
  const unsigned char* src = in->p + in->pos;
  size_t n;
  bool plain = false;
  const size_t lf = look ? ScanLine(reinterpret_cast<const char*>(src), look, &plain) : 0;
  if (lf < look) {
    n = lf + 1;
  } else if (avail >= want) {
    n = want;
  } else if (in->finish) {
    if (d->carry + avail == 0) return Take::kNone;
    n = avail;
  } else {
    if (avail > 0) std::memcpy(buf + d->carry, src, avail);
    d->carry += avail;
    in->pos = in->len;
    d->offset += avail;
    return Take::kNeedInput;
  }
  in->pos += n;
  d->offset += n;
  if (d->carry == 0) {
    r->text = reinterpret_cast<const char*>(src);
    r->raw = n;
    // The common read, its line end found and nothing to cut before it,
    // takes the one scan; any other the cuts.
    r->cut = lf < look && plain ? PlainCut(r->text, lf) : CutLength(r->text, r->raw);
  } else {
    // The line scan saw the read's last part only.
    std::memcpy(buf + d->carry, src, n);
    r->text = buf;
    r->raw = d->carry + n;
    d->carry = 0;
    r->cut = CutLength(r->text, r->raw);
  }
  r->was_start = d->line_start;
  d->line_start = r->text[r->raw - 1] == '\n';
  return Take::kRead;
}

// The read's text, NUL-terminated in `buf`, as the text of the event it gives.
const char* Hold(jexo_decoder* d, char* buf, const Read& r) {
  if (r.text != buf) std::memcpy(buf, r.text, r.cut);
  buf[r.cut] = '\0';
  d->text = buf;
  d->text_len = r.cut;
  return buf;
}

// Article mode: the line holding a single dot ends the body.
bool IsTerminator(const jexo_decoder* d, const Read& r) {
  return (d->flags & JEXO_ARTICLE) && r.was_start && r.raw == 3 && std::memcmp(r.text, ".\r\n", 3) == 0;
}

void StartFile(jexo_decoder* d) {
  Crc32Reset(&d->crc);
  d->header.decoded = 0;
  d->header.crc = 0;
  d->declared = 0;
  d->too_long_at = UINT64_MAX;
  d->has_rest = false;
  d->phase = d->header.part != 0 ? StreamPhase::kPartLine : StreamPhase::kData;
}

// An encoded file ends in an error, or at its end line: the scan goes on.
jexo_result EndFile(jexo_decoder* d, jexo_result r) {
  d->has_rest = false;
  if (d->phase != StreamPhase::kArticleDone) d->phase = StreamPhase::kScan;
  return r;
}

// Bytes that may be written now: the output's room, and for a part no more
// than up to the count at which it is too long.
size_t Room(const jexo_decoder* d, const Output* out) {
  const size_t room = out->avail - out->pos;
  const uint64_t cap = d->too_long_at - d->header.decoded;
  return cap < room ? static_cast<size_t>(cap) : room;
}

// n bytes were decoded at the output's position.
void Emit(jexo_decoder* d, Output* out, size_t n) {
  d->header.decoded += n;
  out->pos += n;
}

// The bytes decoded in this call go into the CRC in one update each time a
// stretch of them is done, while they are still in the cache, and before an
// event: one update per call where the reads are short.
void CatchUpCrc(jexo_decoder* d, Output* out) {
  if (out->crc_done != out->pos) Crc32Update(&d->crc, out->p + out->crc_done, out->pos - out->crc_done);
  out->crc_done = out->pos;
  d->header.crc = Crc32Value(&d->crc);
}

// The run of plain reads goes in stretches of this many characters, each
// decoded and then taken into the CRC while it is in the cache.
constexpr size_t kPlainStretch = 128 * 1024;
// A shorter run is decoded alone, its bytes taken into the CRC with the
// call's others: the kernel that folds them in as it goes pays only where
// the run is long.
constexpr size_t kPlainWithCrcMin = 8 * 1024;

bool TooLong(const jexo_decoder* d) { return d->header.decoded >= d->too_long_at; }

// Article mode: the plain reads stop before the line "." that ends the
// body. The chunk is searched a stretch ahead of the run, once, so that what
// is searched is still in the cache when it is decoded.
size_t PlainEnd(const jexo_decoder* d, Input* in) {
  if (!(d->flags & JEXO_ARTICLE)) return in->len;
  const size_t want = in->len - in->pos > 2 * kPlainStretch ? in->pos + kPlainStretch : in->len;
  while (in->body_end == SIZE_MAX && in->searched_to < want) {
    // A line "." that the last search could not see whole starts in its
    // last two characters.
    const size_t from = in->searched_to >= 2 ? in->searched_to - 2 : 0;
    const size_t to = in->len - from > 2 * kPlainStretch ? from + kPlainStretch : in->len;
    const bool start = from == 0 ? in->line_start : in->p[from - 1] == '\n';
    const size_t at = FindArticleEnd(in->p + from, to - from, start);
    if (at < to - from) in->body_end = from + at;
    in->searched_to = to;
  }
  const size_t end = in->body_end < in->searched_to ? in->body_end : in->searched_to;
  return end > in->pos ? end : in->pos;
}

// The run of plain reads at the chunk's position, decoded by the kernel.
void DecodePlainRun(jexo_decoder* d, Input* in, Output* out) {
  const size_t end = PlainEnd(d, in);
  for (;;) {
    const size_t room = Room(d, out);
    if (end == in->pos || room == 0) return;
    const size_t left = end - in->pos;
    // A stretch ends inside a read: the kernel stops before that read, and
    // the next stretch starts with it.
    const size_t len = left > 2 * kPlainStretch ? kPlainStretch : left;
    size_t n, used;
    if (len >= kPlainWithCrcMin) {
      // The CRC is taken up to here first: the kernel goes on from it with
      // the bytes it makes.
      CatchUpCrc(d, out);
      used = DecodePlainReadsCrc(in->p + in->pos, len, out->p + out->pos, room, &n, &d->crc.state);
      out->crc_done = out->pos + n;
    } else {
      used = DecodePlainReads(in->p + in->pos, len, out->p + out->pos, room, &n);
    }
    if (used == 0) return;
    in->pos += used;
    d->offset += used;
    d->line_start = true;
    Emit(d, out, n);
    if (len == left) return;
  }
}

// Decodes what is left of the data read in `line`, one character at a time,
// as far as the room goes. Returns 0 when the read is done, else its result.
int DecodeRest(jexo_decoder* d, Output* out) {
  const size_t room = Room(d, out);
  unsigned char* o = out->p + out->pos;
  size_t k = 0;
  size_t i = d->rest_pos;
  const unsigned char* text = reinterpret_cast<const unsigned char*>(d->line);
  if (d->rest_at_start) {
    if (HasPrefix(text, d->rest_len, "..")) {
      if (room == 0) return JEXO_NEED_OUTPUT;
      o[k++] = static_cast<unsigned char>('.' - kOffset);
      i = 2;
    }
    d->rest_at_start = false;
  }
  bool escape = d->rest_escape;
  while (i < d->rest_len) {
    const unsigned char c = text[i];
    if (!escape && c == kEscape) {
      escape = true;
    } else {
      if (k == room) break;
      o[k++] = static_cast<unsigned char>(c - (escape ? kEscapeOffset + kOffset : kOffset));
      escape = false;
    }
    ++i;
  }
  Emit(d, out, k);
  d->rest_pos = i;
  d->rest_escape = escape;
  if (TooLong(d)) return EndFile(d, JEXO_ERR_PART_TOO_LONG);
  if (i < d->rest_len) return JEXO_NEED_OUTPUT;
  d->has_rest = false;
  return escape ? EndFile(d, JEXO_ERR_DANGLING_ESCAPE) : 0;
}

// The data read in `line`, its text cut at `cut`, is to be decoded from its
// start by DecodeRest.
void HoldRest(jexo_decoder* d, size_t cut) {
  d->rest_pos = 0;
  d->rest_len = cut;
  d->rest_at_start = true;
  d->rest_escape = false;
  d->has_rest = true;
}

// A data read from its start: on the kernel where its bytes fit, else one
// character at a time from `line`. Returns 0 when the read is done.
int DecodeRead(jexo_decoder* d, Output* out, const Read& r) {
  if (Room(d, out) >= r.cut) {
    bool dangling;
    Emit(d, out, DecodeDataLine(reinterpret_cast<const unsigned char*>(r.text), r.cut, out->p + out->pos, &dangling));
    if (TooLong(d)) return EndFile(d, JEXO_ERR_PART_TOO_LONG);
    return dangling ? EndFile(d, JEXO_ERR_DANGLING_ESCAPE) : 0;
  }
  if (r.text != d->line) std::memmove(d->line, r.text, r.cut);
  HoldRest(d, r.cut);
  return DecodeRest(d, out);
}

// The end line: the part's length against its room, then the checks.
jexo_result EndLine(jexo_decoder* d, Output* out, const char* text) {
  const bool part = d->header.part != 0;
  if (part && static_cast<int64_t>(d->header.decoded) > d->declared) return EndFile(d, JEXO_ERR_PART_TOO_LONG);
  CatchUpCrc(d, out);
  ReadEndLineFields(text, part, d->declared, &d->header);
  return EndFile(d, JEXO_END);
}

// The input ended (the chunk with JEXO_FINISH, or the article) in a file.
jexo_result UnexpectedEnd(jexo_decoder* d, bool article_end) {
  if (article_end) d->phase = StreamPhase::kArticleDone;
  return EndFile(d, JEXO_ERR_UNEXPECTED_END);
}

jexo_result Scan(jexo_decoder* d, Input* in) {
  for (;;) {
    Read r;
    switch (TakeRead(d, d->trigger, kScanReadMax, in, &r)) {
      case Take::kNeedInput: return JEXO_NEED_INPUT;
      case Take::kNone: d->phase = StreamPhase::kFinished; return JEXO_FINISHED;
      case Take::kRead: break;
    }
    if (IsTerminator(d, r)) {
      d->phase = StreamPhase::kArticleDone;
      return JEXO_ARTICLE_END;
    }
    if (!HasPrefix(r.text, r.cut, kTriggerPrefix)) continue;
    const char* text = Hold(d, d->trigger, r);
    d->trigger_offset = d->offset - r.raw;
    const jexo_result fields = ReadTriggerLineFields(text, r.cut, &d->header);
    if (fields != JEXO_BEGIN) return fields;
    StartFile(d);
    return JEXO_BEGIN;
  }
}

// The next read of an encoded file. False, with what the call returns in
// *stop, where there is none now: the chunk has ended (it is held), or the
// input or the article has.
bool NextFileRead(jexo_decoder* d, Input* in, Read* r, jexo_result* stop) {
  switch (TakeRead(d, d->line, kDataReadMax, in, r)) {
    case Take::kNeedInput: *stop = JEXO_NEED_INPUT; return false;
    case Take::kNone: *stop = UnexpectedEnd(d, false); return false;
    case Take::kRead: break;
  }
  if (!IsTerminator(d, *r)) return true;
  *stop = UnexpectedEnd(d, true);
  return false;
}

jexo_result PartLine(jexo_decoder* d, Input* in) {
  Read r;
  jexo_result stop;
  if (!NextFileRead(d, in, &r, &stop)) return stop;
  const jexo_result fields = ReadPartLineFields(Hold(d, d->line, r), &d->header);
  if (fields != JEXO_PART) return EndFile(d, fields);
  d->declared = DeclaredLength(d->header.begin, d->header.end);
  // A part's bytes are checked against its room each time 4096 of them have
  // come, and at its end line.
  const int64_t declared = d->declared;
  if (declared < 0) {
    d->too_long_at = kOutBufferSize;
  } else if (declared <= INT64_MAX - 2 * kOutBufferSize) {
    d->too_long_at = static_cast<uint64_t>(declared / kOutBufferSize + 1) * kOutBufferSize;
  }
  d->phase = StreamPhase::kData;
  return JEXO_PART;
}

jexo_result Data(jexo_decoder* d, Input* in, Output* out) {
  for (;;) {
    if (d->has_rest) {
      if (int r = DecodeRest(d, out)) return static_cast<jexo_result>(r);
    }
    if (!(d->flags & JEXO_LINE_EVENTS) && d->carry == 0) {
      DecodePlainRun(d, in, out);
      if (TooLong(d)) return EndFile(d, JEXO_ERR_PART_TOO_LONG);
    }
    Read r;
    jexo_result stop;
    if (!NextFileRead(d, in, &r, &stop)) return stop;
    if (HasPrefix(r.text, r.cut, kEndPrefix)) return EndLine(d, out, Hold(d, d->line, r));
    if (HasPrefix(r.text, r.cut, kTriggerPrefix)) {
      Hold(d, d->line, r);
      return EndFile(d, JEXO_ERR_UNEXPECTED_BEGIN);
    }
    if (d->flags & JEXO_LINE_EVENTS) {
      Hold(d, d->line, r);
      HoldRest(d, r.cut);
      return JEXO_LINE;
    }
    if (int res = DecodeRead(d, out, r)) return static_cast<jexo_result>(res);
  }
}

}  // namespace

void StreamDecoderReset(jexo_decoder* d, unsigned flags) {
  d->flags = flags;
  d->phase = StreamPhase::kScan;
  d->line_start = true;
  d->carry = 0;
  d->has_rest = false;
  d->offset = 0;
  d->trigger_offset = 0;
  d->too_long_at = UINT64_MAX;
  d->declared = 0;
  Crc32Reset(&d->crc);
  d->header = jexo_header{};
  d->text = "";
  d->text_len = 0;
  d->trigger[0] = '\0';
  d->line[0] = '\0';
}

void StreamDecoderBegin(jexo_decoder* d, int64_t size, int32_t line, int32_t part) {
  d->header = jexo_header{};
  d->header.name = "";
  d->header.size = size;
  d->header.line = line;
  d->header.part = part;
  d->carry = 0;
  d->line_start = true;
  StartFile(d);
}

jexo_result StreamDecode(jexo_decoder* d, const unsigned char* in, size_t in_len, size_t* in_used,
                         unsigned char* out, size_t out_avail, size_t* out_written, bool finish) {
  Input input{in, in_len, 0, finish, d->line_start, 0, SIZE_MAX};
  Output output{out, out_avail, 0, 0};
  // An event without a read of its own names no text.
  d->text = "";
  d->text_len = 0;
  jexo_result r = JEXO_FINISHED;
  switch (d->phase) {
    case StreamPhase::kScan: r = Scan(d, &input); break;
    case StreamPhase::kPartLine: r = PartLine(d, &input); break;
    case StreamPhase::kData: r = Data(d, &input, &output); break;
    case StreamPhase::kArticleDone: r = JEXO_ARTICLE_END; break;
    case StreamPhase::kFinished: r = JEXO_FINISHED; break;
  }
  CatchUpCrc(d, &output);
  *in_used = input.pos;
  *out_written = output.pos;
  return r;
}
