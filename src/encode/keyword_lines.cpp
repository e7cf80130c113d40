/*
 * Turns the caller's encode options into a checked EncodeFields and prints the trigger, part and
 * end lines from it. CheckEncodeOptions has to come first, because the line writers test nothing
 * but whether their text fits. All text passes through Put into a TextOut whose ok flag stays
 * false after the first piece that does not fit, so a whole line can be printed and tested once.
 * The check and PutHeadLines share PutTriggerFront, so the length measured is the length written.
 */
#include "encode/keyword_lines.h"

#include <cstring>

#include "common/format.h"

namespace {

void Put(TextOut* t, const void* text, size_t n) {
  // Put keeps len at or below cap, so the subtraction cannot wrap. A piece goes in whole or not at
  // all.
  if (!t->ok || t->cap - t->len < n) {
    t->ok = false;
    return;
  }
  std::memcpy(t->p + t->len, text, n);
  t->len += n;
}

void PutText(TextOut* t, const char* text) { Put(t, text, std::strlen(text)); }

void PutDecimal(TextOut* t, uint64_t v) {
  // Twenty digits hold the largest uint64_t, 18446744073709551615. They are filled from the back,
  // and the do-while gives 0 its one digit.
  char digits[20];
  size_t n = 0;
  do {
    digits[sizeof digits - ++n] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  Put(t, digits + sizeof digits - n, n);
}

void PutHex8(TextOut* t, uint32_t v) {
  char digits[8];
  for (int k = 7; k >= 0; --k, v >>= 4) digits[k] = "0123456789abcdef"[v & 15];
  Put(t, digits, 8);
}

void PutField(TextOut* t, const char* key, uint64_t v) {
  PutText(t, key);
  PutDecimal(t, v);
}

// "=jbegin ... name=", everything of the trigger line in front of the name.
void PutTriggerFront(const EncodeFields& f, TextOut* t) {
  PutText(t, kTriggerPrefix);
  if (f.part != 0) {
    PutField(t, kPartKey, static_cast<uint64_t>(f.part));
    if (f.total != 0) PutField(t, " total=", static_cast<uint64_t>(f.total));
    PutText(t, " ");
  }
  PutField(t, kLineKey, f.line);
  PutField(t, " size=", static_cast<uint64_t>(f.size));
  PutText(t, " ");
  PutText(t, kNameKey);
}

jexo_result Bad() { return JEXO_ERR_BAD_ARGUMENT; }

}  // namespace

jexo_result CheckEncodeOptions(const jexo_encode_options* o, const size_t* in_len, EncodeFields* f) {
  if (!o || (!o->name && o->name_len != 0) || o->line < 0 || o->part < 0 || o->total < 0) return Bad();
  // The decoder's scan ends a name at a NUL and cuts a read at CR and LF.
  for (size_t k = 0; k < o->name_len; ++k) {
    if (o->name[k] == '\0' || o->name[k] == '\r' || o->name[k] == '\n') return Bad();
  }
  *f = EncodeFields{};
  f->name = o->name;
  f->name_len = o->name_len;
  f->line = o->line == 0 ? JEXO_DEFAULT_LINE : static_cast<uint32_t>(o->line);
  f->size = o->size;
  if (o->part == 0) {
    if (o->total != 0 || o->begin != 0 || o->end != 0 || o->has_crc32) return Bad();
    if (in_len) {
      if (f->size == 0) f->size = static_cast<int64_t>(*in_len);
      if (static_cast<uint64_t>(f->size) != *in_len) return Bad();
    }
    // Catches a negative size given without an input length, and also an *in_len above INT64_MAX,
    // which turned negative in the cast and still matched above.
    if (f->size < 0) return Bad();
    f->bytes = static_cast<uint64_t>(f->size);
  } else {
    // An end one below begin is allowed and means an empty part: 1..0 gives 0 bytes, 1..100 gives
    // 100. Testing begin first keeps begin - 1 from overflowing.
    if (o->begin < 1 || o->end < o->begin - 1 || o->size < o->end || (o->total != 0 && o->total < o->part)) {
      return Bad();
    }
    f->part = o->part;
    f->total = o->total;
    f->begin = o->begin;
    f->end = o->end;
    f->has_crc32 = o->has_crc32 != 0;
    f->crc32 = o->crc32;
    f->bytes = static_cast<uint64_t>(o->end - o->begin + 1);
    if (in_len && *in_len != f->bytes) return Bad();
  }
  // The trigger line and its line end in one read of the scan.
  unsigned char front[kKeywordLineMax];
  TextOut t{front, sizeof front};
  PutTriggerFront(*f, &t);
  if (t.len + f->name_len + 2 > static_cast<size_t>(kScanLineBuffer - 1)) return Bad();
  return JEXO_OK;
}

void PutHeadLines(const EncodeFields& f, TextOut* t) {
  PutTriggerFront(f, t);
  Put(t, f.name, f.name_len);
  PutText(t, "\r\n");
  if (f.part == 0) return;
  PutText(t, kPartPrefix);
  PutField(t, kBeginKey, static_cast<uint64_t>(f.begin));
  PutField(t, " end=", static_cast<uint64_t>(f.end));
  PutText(t, "\r\n");
}

void PutEndLine(const EncodeFields& f, uint32_t crc, TextOut* t) {
  PutText(t, kEndPrefix);
  PutField(t, kSizeKey, f.bytes);
  if (f.part == 0) {
    PutText(t, " ");
    PutText(t, kCrcKey);
    PutHex8(t, crc);
  } else {
    PutField(t, " part=", static_cast<uint64_t>(f.part));
    PutText(t, " ");
    PutText(t, kPartCrcKey);
    PutHex8(t, crc);
    // The crc argument covers only the part; this second value comes from the options and is
    // printed only when they supplied it.
    if (f.has_crc32) {
      PutText(t, " ");
      PutText(t, kCrcKey);
      PutHex8(t, f.crc32);
    }
  }
  PutText(t, "\r\n");
}
