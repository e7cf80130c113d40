// What the push decoder reports for an input, as a list of the events that
// do not depend on how the input was cut into chunks: every event but
// needing input or room, with its position, the text it names, the bytes
// decoded before it and, at an end line, the header's findings.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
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

// How the input and the output room are handed over: chunks of 1 to
// max_chunk bytes and rooms of 0 to max_room bytes, drawn from `rng`; 0 for
// the whole input in one chunk and room for all of it.
struct Cutting {
  size_t max_chunk = 0;
  size_t max_room = 0;
  uint32_t seed = 1;
};

inline std::ostream& operator<<(std::ostream& os, const Event& e) {
  os << "{" << jexo_result_name(e.code) << " @" << e.offset << " text=\"" << e.text << "\" bytes=" << e.bytes.size();
  if (e.code == JEXO_BEGIN || e.code == JEXO_END) {
    os << " name=\"" << e.name << "\" size=" << e.size << " part=" << e.part << " begin=" << e.begin << " end=" << e.end
       << " decoded=" << e.decoded << " crc=" << std::hex << e.crc << "/" << e.crc_included << std::dec
       << " checks=" << e.size_check << e.crc_check << e.length_check;
  }
  return os << "}";
}

// Feeds `input` to a new decoder with `flags` as `cutting` says, the last
// chunk with JEXO_FINISH, until JEXO_FINISHED or JEXO_ARTICLE_END.
inline std::vector<Event> Run(std::string_view input, unsigned flags, const Cutting& cutting) {
  std::unique_ptr<jexo_decoder, void (*)(jexo_decoder*)> d(jexo_decoder_new(flags), jexo_decoder_free);
  std::mt19937 rng(cutting.seed);
  auto draw = [&](size_t max, size_t least) { return least + rng() % (max - least + 1); };
  std::vector<Event> events;
  std::string out(cutting.max_room ? cutting.max_room : input.size() + 1, '\0');
  std::string bytes;
  size_t pos = 0;
  size_t chunk_end = cutting.max_chunk ? std::min(input.size(), draw(cutting.max_chunk, 1)) : input.size();
  for (;;) {
    const size_t room = cutting.max_room ? draw(cutting.max_room, 0) : out.size();
    const unsigned finish = chunk_end == input.size() ? JEXO_FINISH : 0;
    size_t used, written;
    const int r = jexo_decode_stream(d.get(), input.data() + pos, chunk_end - pos, &used, out.data(), room, &written,
                                     finish);
    pos += used;
    bytes.append(out.data(), written);
    if (r == JEXO_NEED_INPUT) {
      if (pos != chunk_end) throw std::logic_error("NEED_INPUT before the chunk was taken");
      chunk_end = std::min(input.size(), pos + draw(cutting.max_chunk ? cutting.max_chunk : 1, 1));
      continue;
    }
    if (r == JEXO_NEED_OUTPUT) continue;
    Event e;
    e.code = r;
    e.offset = jexo_decoder_offset(d.get());
    size_t len;
    const char* text = jexo_decoder_text(d.get(), &len);
    e.text.assign(text, len);
    e.bytes.swap(bytes);
    if (r == JEXO_BEGIN || r == JEXO_END) {
      const jexo_header* h = jexo_decoder_header(d.get());
      e.name.assign(h->name ? h->name : "", h->name_len);
      e.size = h->size;
      e.part = h->part;
      e.begin = h->begin;
      e.end = h->end;
      e.decoded = h->decoded;
      e.crc = h->crc;
      e.crc_included = h->crc_included;
      e.size_check = h->size_check;
      e.crc_check = h->crc_check;
      e.length_check = h->length_check;
    }
    events.push_back(std::move(e));
    if (r == JEXO_FINISHED || r == JEXO_ARTICLE_END) break;
    if (r == JEXO_ERR_BAD_ARGUMENT || events.size() > input.size() + 16) throw std::logic_error("decoder loops");
  }
  return events;
}

}  // namespace trace
