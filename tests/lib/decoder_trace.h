// What the push decoder reports for an input, as a list of the events that
// do not depend on how the input was cut into chunks: every event but
// needing input or room, with its position, the text it names, the bytes
// decoded before it and, at an end line, the header's findings.
#pragma once
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "jexo.h"

namespace trace {

struct Event {
  int code = 0;
  uint64_t offset = 0;  // input taken when it was reported
  std::string text;
  std::string bytes;  // decoded since the event before
  // At JEXO_BEGIN and JEXO_END.
  std::string name;
  int64_t size = 0, begin = 0, end = 0;
  int32_t part = 0;
  uint64_t decoded = 0;
  uint32_t crc = 0, crc_included = 0;
  int size_check = 0, crc_check = 0, length_check = 0;
  bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Event& e);

// How the input and the output room are handed over: chunks of 1 to
// max_chunk bytes and rooms of 0 to max_room bytes, drawn from `rng`; 0 for
// the whole input in one chunk and room for all of it.
struct Cutting {
  size_t max_chunk = 0;
  size_t max_room = 0;
  uint32_t seed = 1;
};

// Feeds `input` to a new decoder with `flags` as `cutting` says, the last
// chunk with JEXO_FINISH, until JEXO_FINISHED or JEXO_ARTICLE_END.
std::vector<Event> Run(std::string_view input, unsigned flags, const Cutting& cutting);

}  // namespace trace
