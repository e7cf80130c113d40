// The part-info list that lies beside an assembly file, read back as the
// program writes it: one "a,b" line for each missing range of bytes (1-based,
// both ends included), ascending and disjoint, each ended by CR LF.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace harness {

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

// The missing ranges of `list` for a file of `size` bytes; false when it is
// not such a list. An empty list is not one: it would mark the file finished.
bool ParseList(const std::string& list, int64_t size, Ranges* missing);

inline bool ValidList(const std::string& list, int64_t size) {
  Ranges missing;
  return ParseList(list, size, &missing);
}

// Bytes of the assembly that the list does not name as missing must be the
// file's own: the list never claims what has not arrived.
bool AssemblyAgreesWithList(const std::string& assembly, const std::string& list, const std::string& data);

}  // namespace harness
