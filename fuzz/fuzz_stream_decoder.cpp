// The library's push decoder on any text, in any cutting: the events, their
// positions and the bytes are those of one whole-buffer call, and the
// whole-buffer decode stops where the first file of the stream ends.
//
// Input: a byte of flags (1: article mode, 2: an event per data read), two
// bytes for the cutting (the largest chunk, the largest room), the text.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "jexo.h"
#include "lib/decoder_trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const unsigned flags = (data[0] & 1 ? JEXO_ARTICLE : 0) | (data[0] & 2 ? JEXO_LINE_EVENTS : 0);
  const trace::Cutting cutting{1 + size_t{data[1]} * 37, size_t{data[2]} * 53, data[0]};
  const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);
  const auto whole = trace::Run(text, flags, {});
  const auto cut = trace::Run(text, flags, cutting);
  FUZZ_CHECK(whole == cut);
  // Never more bytes than characters, and the last event ends the input.
  size_t bytes = 0;
  for (const auto& e : whole) bytes += e.bytes.size();
  FUZZ_CHECK(bytes <= text.size());
  FUZZ_CHECK(!whole.empty() && (whole.back().code == JEXO_FINISHED || whole.back().code == JEXO_ARTICLE_END));

  if (flags & JEXO_LINE_EVENTS) return 0;
  // The whole-buffer decode: the first file's end, or the first error.
  std::string out(text.size(), '\0');
  jexo_header h;
  size_t in_used, out_used;
  const int r = jexo_decode(text.data(), text.size(), out.data(), out.size(), flags, &h, &in_used, &out_used);
  const trace::Event* first = nullptr;
  for (const auto& e : whole) {
    if (e.code != JEXO_BEGIN && e.code != JEXO_PART) {
      first = &e;
      break;
    }
  }
  FUZZ_CHECK(first != nullptr);
  const int expected = first->code == JEXO_END ? JEXO_OK
                       : first->code == JEXO_FINISHED || first->code == JEXO_ARTICLE_END ? JEXO_ERR_NOT_FOUND
                                                                                           : first->code;
  FUZZ_CHECK(r == expected);
  FUZZ_CHECK(in_used == first->offset);
  FUZZ_CHECK(out.compare(0, out_used, first->bytes) == 0 && out_used == first->bytes.size());
  if (r == JEXO_OK) FUZZ_CHECK(h.decoded == out_used && h.crc == first->crc);
  return 0;
}
