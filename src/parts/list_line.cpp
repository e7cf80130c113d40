#include "parts/list_line.h"

#include <cstring>

#include "common/decimal.h"
#include "common/read_line.h"

namespace {

// Reads digits from t[*i] on into *v: at most 18, so no value overflows.
// Returns false when there are none or too many, or a leading zero stands in
// front of others: such a text is not in the form "%ld" writes.
bool PlainDigits(const char* t, size_t len, size_t* i, int64_t* v) {
  const size_t start = *i;
  int64_t value = 0;
  while (*i < len && t[*i] >= '0' && t[*i] <= '9') {
    if (*i - start < 18) value = value * 10 + (t[*i] - '0');
    ++*i;
  }
  const size_t n = *i - start;
  if (n == 0 || n > 18 || (n > 1 && t[start] == '0')) return false;
  *v = value;
  return true;
}

// The form of every line this program writes: "a,b", a and b as "%ld"
// writes them, a at least 1. Such a line reads the same through the C
// library's conversion.
bool ReadPlainRange(const ListLine& l, int64_t* a, int64_t* b) {
  size_t i = 0;
  if (!PlainDigits(l.raw, l.len, &i, a) || *a == 0 || i == l.len || l.raw[i] != ',') return false;
  ++i;
  return PlainDigits(l.raw, l.len, &i, b) && i == l.len;
}

}  // namespace

bool NextListLine(const std::string& text, size_t* at, ListLine* line) {
  if (*at >= text.size()) return false;
  const char* start = text.data() + *at;
  const size_t avail = text.size() - *at;
  const size_t want = avail < kListReadLimit ? avail : kListReadLimit;
  const void* lf = std::memchr(start, '\n', want);
  const size_t n = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) + 1 : want;
  *at += n;
  line->raw = start;
  line->raw_len = n;
  line->len = CutLength(start, n);
  return true;
}

int ReadListLine(const ListLine& line, ListRange* range) {
  if (ReadPlainRange(line, &range->first, &range->last)) {
    range->plain = true;
    return kListLineRange;
  }
  // The conversion reads a C string: the text, NUL-terminated.
  const std::string text(line.raw, line.len);
  const int64_t a = DecimalValue64(text.c_str());
  const char* comma = std::strchr(text.c_str(), ',');
  if (a == 0) return kListLineNoFirst;
  if (!comma) return kListLineNoComma;
  range->first = a;
  range->last = DecimalValue64(comma + 1);
  range->plain = false;
  return kListLineRange;
}
