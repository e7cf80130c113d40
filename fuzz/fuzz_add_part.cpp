// Fuzz target: AddPart over a part-info file of arbitrary contents, in the
// scratch directory.
//
// Input: a flag byte (bit 0 debug switch, bit 1 no part-info file at all),
// the received part's first and last position (8 bytes each, little-endian),
// then the contents of F.DEC.
//
// Checked: the result is one that AddPart can give here, with its count;
// afterwards F.DEC is unchanged (also when nothing is missing any more: the
// caller removes it after the final move), or a list of as many CR LF lines
// as the result says; NAME.DES is left after a corrupt line, and after a new
// list holding the old one (until the run's end removes it), nowhere else.
// When the old list is well formed (ascending, disjoint "a,b" lines with
// 1 <= a <= b), the new one covers exactly the old ranges less the part.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/run_state.h"
#include "fuzz_support.h"
#include "parts/add_part.h"
#include "parts/part_info.h"

namespace {

constexpr size_t kHeader = 17;

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

int64_t Int64At(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return static_cast<int64_t>(v);
}

// Splits text into CR LF lines; false when a line lacks its CR LF.
bool CrLfLines(const std::string& text, std::vector<std::string>* lines) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return false;
    lines->push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return true;
}

// Reads a strictly plain list: "a,b" lines of digits only, 1 <= a <= b,
// ascending and disjoint, every line CR LF ended and short.
bool WellFormed(const std::string& text, Ranges* ranges) {
  std::vector<std::string> lines;
  if (!CrLfLines(text, &lines)) return false;
  int64_t last_end = 0;
  for (const std::string& line : lines) {
    if (line.size() > 40) return false;
    size_t comma = line.find(',');
    if (comma == std::string::npos || comma == 0 || comma + 1 == line.size()) return false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (i != comma && (line[i] < '0' || line[i] > '9')) return false;
    }
    if (comma > 18 || line.size() - comma - 1 > 18) return false;
    int64_t a = std::strtoll(line.c_str(), nullptr, 10), b = std::strtoll(line.c_str() + comma + 1, nullptr, 10);
    if (a < 1 || b < a || a <= last_end) return false;
    ranges->emplace_back(a, b);
    last_end = b;
  }
  return true;
}

// The positions the ranges cover, as merged maximal runs.
Ranges Merged(Ranges r) {
  std::sort(r.begin(), r.end());
  Ranges out;
  for (auto [a, b] : r) {
    if (a > b) continue;
    if (!out.empty() && a <= out.back().second + 1) {
      if (b > out.back().second) out.back().second = b;
    } else {
      out.emplace_back(a, b);
    }
  }
  return out;
}

Ranges Without(const Ranges& ranges, int64_t first, int64_t last) {
  Ranges out;
  for (auto [a, b] : ranges) {
    if (first > last || b < first || a > last) {
      out.emplace_back(a, b);
      continue;
    }
    if (a < first) out.emplace_back(a, first - 1);
    if (b > last) out.emplace_back(last + 1, b);
  }
  return Merged(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnterScratchDir();
  if (size < kHeader) return 0;
  const uint8_t flags = data[0];
  const int64_t first = Int64At(data + 1), last = Int64At(data + 9);
  const std::string old_list(reinterpret_cast<const char*>(data + kHeader), size - kHeader);
  const bool absent = flags & 2;
  if (!absent) fuzz::WriteFile("F.DEC", old_list);

  RunState run;
  run.DebugMode = flags & 1;
  run.Sync = false;  // what reaches the disk is the same; the fuzzer needs no syncs
  const int result = AddPart(run, "F.DEC", first, last);
  WritePartLists(run);  // as the end of the run does
  const std::set<std::string> names = fuzz::ScratchNames();

  if (absent) {
    FUZZ_CHECK(result == kAddPartNoInfoFile && run.ErrorCount == 1 && names.empty());
  } else if (old_list.empty()) {
    // A finished file: left as it is.
    FUZZ_CHECK(result == kAddPartFinished && run.ErrorCount == 0);
    FUZZ_CHECK(names == std::set<std::string>{"F.DEC"} && fuzz::ReadFile("F.DEC").empty());
  } else if (result == kAddPartCorruptPosition || result == kAddPartCorruptNoComma) {
    // The old list stays; the partial NAME.DES is all that is added.
    FUZZ_CHECK(run.ErrorCount == 1);
    FUZZ_CHECK(names == (std::set<std::string>{"F.DEC", "F.DES"}));
    FUZZ_CHECK(fuzz::ReadFile("F.DEC") == old_list);
  } else {
    // Nothing else can fail in the scratch directory.
    FUZZ_CHECK(result >= 0 && run.ErrorCount == 0);
    std::vector<std::string> lines;
    std::string new_list;
    if (result == 0) {
      // The emptied list is not put in place: the caller removes F.DEC
      // after the final move.
      FUZZ_CHECK(names == std::set<std::string>{"F.DEC"} && fuzz::ReadFile("F.DEC") == old_list);
    } else {
      // F.DES holds the old list where the file system swapped the two.
      FUZZ_CHECK(names == std::set<std::string>{"F.DEC"} ||
                 (names == std::set<std::string>{"F.DEC", "F.DES"} && fuzz::ReadFile("F.DES") == old_list));
      RemoveSparePartFiles(run);
      FUZZ_CHECK(fuzz::ScratchNames() == std::set<std::string>{"F.DEC"} && run.ErrorCount == 0);
      new_list = fuzz::ReadFile("F.DEC");
      FUZZ_CHECK(CrLfLines(new_list, &lines) && lines.size() == static_cast<size_t>(result));
    }
    Ranges before;
    if (WellFormed(old_list, &before)) {
      // Every line of the new list is a plain "a,b" one, and together they
      // cover the old ranges less the part.
      Ranges after;
      for (const std::string& line : lines) {
        size_t comma = line.find(',');
        FUZZ_CHECK(comma != std::string::npos);
        after.emplace_back(std::strtoll(line.c_str(), nullptr, 10), std::strtoll(line.c_str() + comma + 1, nullptr, 10));
      }
      FUZZ_CHECK(Merged(after) == Without(Merged(before), first, last));
    }
  }
  fuzz::ClearScratchDir();
  return 0;
}
