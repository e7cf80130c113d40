#include "parts/held_list.h"

#include <charconv>
#include <cstring>
#include <iterator>

#include "parts/list_line.h"

size_t FormatRangeLine(char* line, int64_t a, int64_t b) {
  char* end = std::to_chars(line, line + 20, a).ptr;
  *end++ = ',';
  end = std::to_chars(end, end + 20, b).ptr;
  *end++ = '\r';
  *end++ = '\n';
  return static_cast<size_t>(end - line);
}

bool RangesFromText(const std::string& text, HeldRanges* ranges) {
  ranges->clear();
  int64_t before = 0;  // the last position of the range before; first >= 1
  size_t at = 0;
  ListLine l;
  while (NextListLine(text, &at, &l)) {
    ListRange r;
    if (ReadListLine(l, &r) != kListLineRange || r.first <= before || r.last < r.first) return false;
    // Byte for byte the line the update writes for the range: copied or
    // written anew, it stays the same.
    char line[kRangeLineMax];
    const size_t n = FormatRangeLine(line, r.first, r.last);
    if (n != l.raw_len || std::memcmp(line, l.raw, n) != 0) return false;
    ranges->emplace_hint(ranges->end(), r.last, r.first);
    before = r.last;
  }
  return true;
}

std::string RangesText(const HeldRanges& ranges) {
  std::string text;
  text.reserve(ranges.size() * 16);
  char line[kRangeLineMax];
  for (const auto& [b, a] : ranges) text.append(line, FormatRangeLine(line, a, b));
  return text;
}

// Over ascending, disjoint ranges the update's table comes down to this: a
// range that ends before the part (b < B) or begins after it (a > E) stays;
// any other keeps its bytes before the part, a..B-1 where a < B, and those
// after it, E+1..b where b > E. A part of no byte (E = B-1) so splits the
// range that holds B after its first byte in two. Once the update meets a
// range behind the part it copies the rest as read: ranges that stay.
int NarrowRanges(HeldRanges* ranges, int64_t first, int64_t last) {
  const int64_t B = first, E = last;
  if (ranges->empty()) return 0;
  // The ranges the part meets: from the first that does not end before it
  // up to the first that begins after it. Parts mostly arrive in order, all
  // of them or every other one: the first and the last range are tried
  // before a search.
  const auto back = std::prev(ranges->end());
  auto from = ranges->begin();
  if (from->first < B) {
    // back->first >= B here means back is not the first range.
    from = back->first >= B && std::prev(back)->first < B ? back : ranges->lower_bound(B);
  }
  auto to = from;
  size_t met = 0;
  while (to != ranges->end() && to->second <= E) {
    ++met;
    // A step past the last range would climb the whole tree.
    to = to == back ? ranges->end() : std::next(to);
  }
  if (met == 0) return static_cast<int>(ranges->size());
  // B-1 and E+1 are formed only where a < B or E < b: they cannot overflow.
  const int64_t head_first = from->second;
  const bool head = head_first < B;
  auto tail = std::prev(to);
  const bool has_tail = tail->first > E;
  const size_t left = ranges->size() - met + head + has_tail;
  if (left == 0) return 0;
  if (has_tail) {
    // The last range met keeps its end: it only starts later.
    tail->second = E + 1;
    ranges->erase(from, tail);
    if (head) ranges->emplace_hint(tail, B - 1, head_first);
  } else {
    auto at = ranges->erase(from, to);
    if (head) ranges->emplace_hint(at, B - 1, head_first);
  }
  return static_cast<int>(left);
}
