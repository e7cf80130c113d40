// A held part-info list as its ranges: the missing ranges, ascending and
// disjoint, 1 <= first <= last, by their last position (last -> first), so
// that a part that takes a range's head leaves its node in place. Its text is the line
// "first,last" with CR LF for each range in turn, as the update writes them;
// narrowed by a part, it gives the text the line-by-line update (AddPart)
// makes of that text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

using HeldRanges = std::map<int64_t, int64_t>;  // last -> first

// Room for the longest range line: two 20-character numbers, comma, CR LF.
constexpr size_t kRangeLineMax = 48;

// Writes the line "a,b" with CR LF into `line`, as "%ld,%ld\r\n" formats it.
// Returns its length.
size_t FormatRangeLine(char* line, int64_t a, int64_t b);

// Reads `text` into *ranges. True when every read of it (NextListLine) is a
// line in the form FormatRangeLine writes, for ranges that are ascending and
// disjoint with 1 <= first <= last: the update treats such a list as its
// ranges. False for any other text, *ranges then unspecified.
bool RangesFromText(const std::string& text, HeldRanges* ranges);

// The text of the ranges.
std::string RangesText(const HeldRanges& ranges);

// Takes the received range first..last off the ranges, last >= first - 1 (a
// part of no byte ends just before it begins): the ranges the update leaves.
// Returns their number; 0 when none would be left, the ranges then as they
// were.
int NarrowRanges(HeldRanges* ranges, int64_t first, int64_t last);
