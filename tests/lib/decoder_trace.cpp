/*
 * Drives a push decoder over an input in pseudo-random pieces and gathers what it reports, so that
 * runs with different cuts can be compared. Requests for input or room are answered inside the
 * loop, while decoded bytes pile up until the next real event takes them. Each event copies its
 * text and header fields, because the decoder is freed on return.
 */
#include "lib/decoder_trace.h"

#include <algorithm>
#include <memory>

namespace trace {

// Only the number of bytes is printed, and the stream is set back to decimal after the checksums
// so that later numbers read correctly.
std::ostream& operator<<(std::ostream& os, const Event& e) {
  os << "{" << jexo_result_name(e.code) << " @" << e.offset << " text=\"" << e.text << "\" bytes=" << e.bytes.size();
  if (e.code == JEXO_BEGIN || e.code == JEXO_END) {
    os << " name=\"" << e.name << "\" size=" << e.size << " part=" << e.part << " begin=" << e.begin << " end=" << e.end
       << " decoded=" << e.decoded << " crc=" << std::hex << e.crc << "/" << e.crc_included << std::dec
       << " checks=" << e.size_check << e.crc_check << e.length_check;
  }
  return os << "}";
}

std::vector<Event> Run(std::string_view input, unsigned flags, const Cutting& cutting) {
  std::unique_ptr<jexo_decoder, void (*)(jexo_decoder*)> d(jexo_decoder_new(flags), jexo_decoder_free);
  std::mt19937 rng(cutting.seed);
  // Both bounds are included: draw(7, 1) gives 1 to 7 and draw(5, 0) gives 0 to 5.
  auto draw = [&](size_t max, size_t least) { return least + rng() % (max - least + 1); };
  std::vector<Event> events;
  std::string out(cutting.max_room ? cutting.max_room : input.size() + 1, '\0');
  std::string bytes;
  size_t pos = 0;
  size_t chunk_end = cutting.max_chunk ? std::min(input.size(), draw(cutting.max_chunk, 1)) : input.size();
  for (;;) {
    const size_t room = cutting.max_room ? draw(cutting.max_room, 0) : out.size();
    // An empty input has its chunk end at 0, so its first call already finishes.
    const unsigned finish = chunk_end == input.size() ? JEXO_FINISH : 0;
    size_t used, written;
    const int r = jexo_decode_stream(d.get(), input.data() + pos, chunk_end - pos, &used, out.data(), room, &written,
                                     finish);
    pos += used;
    bytes.append(out.data(), written);
    if (r == JEXO_NEED_INPUT) {
      if (pos != chunk_end) throw std::logic_error("NEED_INPUT before the chunk was taken");
      // The fallback of 1 keeps draw from dividing by zero, which draw(0, 1) would do.
      chunk_end = std::min(input.size(), pos + draw(cutting.max_chunk ? cutting.max_chunk : 1, 1));
      continue;
    }
    // The rest of the chunk is offered again with a newly drawn room, so a room of 0 only delays
    // progress.
    if (r == JEXO_NEED_OUTPUT) continue;
    Event e;
    e.code = r;
    e.offset = jexo_decoder_offset(d.get());
    size_t len;
    const char* text = jexo_decoder_text(d.get(), &len);
    e.text.assign(text, len);
    // The swap also leaves the collector empty for the next event.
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
    // Decoding errors do not end the run, so this cap stops a decoder that keeps reporting without
    // advancing.
    if (r == JEXO_ERR_BAD_ARGUMENT || events.size() > input.size() + 16) throw std::logic_error("decoder loops");
  }
  return events;
}

}  // namespace trace
