/*
 * Parses a part-info list strictly, then compares the assembly with the original data only in the
 * stretches between the parsed gaps.
 */
#include "support/part_list.h"

#include <cstdlib>

namespace harness {

bool ParseList(const std::string& list, int64_t size, Ranges* missing) {
  missing->clear();
  if (list.empty()) return false;
  int64_t last = 0;
  for (size_t at = 0; at < list.size();) {
    size_t end = list.find("\r\n", at);
    if (end == std::string::npos) return false;
    std::string line = list.substr(at, end - at);
    char* rest = nullptr;
    long long a = std::strtoll(line.c_str(), &rest, 10);
    if (*rest != ',') return false;
    long long b = std::strtoll(rest + 1, &rest, 10);
    // Because last starts at 0, position 0 fails here as overlaps do, while touching ranges such
    // as 1,5 and 6,9 pass.
    if (*rest != '\0' || a <= last || b < a || b > size) return false;
    missing->emplace_back(a, b);
    last = b;
    at = end + 2;
  }
  return true;
}

bool AssemblyAgreesWithList(const std::string& assembly, const std::string& list, const std::string& data) {
  Ranges missing;
  if (assembly.size() != data.size() || !ParseList(list, static_cast<int64_t>(data.size()), &missing)) return false;
  size_t from = 0;  // the first byte not yet compared
  // A sentinel gap past the end makes the loop check the tail: for 10 bytes and gap 4,6 it
  // compares offsets 0..2, then 6..9.
  missing.emplace_back(static_cast<int64_t>(data.size()) + 1, 0);
  for (const auto& [a, b] : missing) {
    size_t to = static_cast<size_t>(a - 1);
    if (assembly.compare(from, to - from, data, from, to - from) != 0) return false;
    from = static_cast<size_t>(b);
  }
  return true;
}

}  // namespace harness
