// The decoder's C interface: the push decoder's object, and the whole-buffer
// decode over a decoder on the stack.
#include <cstdlib>
#include <new>

#include "decode/stream_decoder.h"
#include "jexo.h"

namespace {

constexpr unsigned kDecoderFlags = JEXO_ARTICLE | JEXO_LINE_EVENTS;

}  // namespace

jexo_decoder* jexo_decoder_new(unsigned flags) {
  if (flags & ~kDecoderFlags) return nullptr;
  // Memory from malloc with the object built in it by placement new: it has to go back through
  // jexo_decoder_free, which runs the destructor and then free, and not through delete.
  void* block = std::malloc(sizeof(jexo_decoder));
  if (!block) return nullptr;
  jexo_decoder* d = new (block) jexo_decoder;
  StreamDecoderReset(d, flags);
  return d;
}

void jexo_decoder_free(jexo_decoder* d) {
  if (!d) return;
  d->~jexo_decoder();
  std::free(d);
}

jexo_result jexo_decoder_reset(jexo_decoder* d, unsigned flags) {
  if (!d || (flags & ~kDecoderFlags)) return JEXO_ERR_BAD_ARGUMENT;
  StreamDecoderReset(d, flags);
  return JEXO_OK;
}

jexo_result jexo_decode_stream(jexo_decoder* d, const void* in, size_t in_len, size_t* in_used, void* out,
                               size_t out_avail, size_t* out_written, unsigned flags) {
  size_t used = 0, written = 0;
  jexo_result r = JEXO_ERR_BAD_ARGUMENT;
  // A null buffer is accepted only with length zero. A refused call leaves the decoder untouched
  // and reports zero bytes used and written.
  if (d && (in || in_len == 0) && (out || out_avail == 0) && !(flags & ~unsigned{JEXO_FINISH})) {
    r = StreamDecode(d, static_cast<const unsigned char*>(in), in_len, &used, static_cast<unsigned char*>(out),
                     out_avail, &written, (flags & JEXO_FINISH) != 0);
  }
  if (in_used) *in_used = used;
  if (out_written) *out_written = written;
  return r;
}

// The pointer leads into the decoder itself, so it must not be used after jexo_decoder_free.
const jexo_header* jexo_decoder_header(const jexo_decoder* d) { return d ? &d->header : nullptr; }

const char* jexo_decoder_text(const jexo_decoder* d, size_t* len) {
  if (len) *len = d ? d->text_len : 0;
  return d ? d->text : "";
}

uint64_t jexo_decoder_offset(const jexo_decoder* d) { return d ? d->offset : 0; }

jexo_result jexo_decoder_begin(jexo_decoder* d, int64_t size, int32_t line, int32_t part) {
  if (!d) return JEXO_ERR_BAD_ARGUMENT;
  StreamDecoderBegin(d, size, line, part);
  return JEXO_OK;
}

// Runs the push decoder over the whole buffer up to the first result that is neither JEXO_BEGIN
// nor JEXO_PART, so at most one file or part is decoded per call. *actual_in then tells the caller
// where to go on for the next one.
jexo_result jexo_decode(const void* in, size_t in_len, void* out, size_t out_avail, unsigned flags,
                        jexo_header* header, size_t* actual_in, size_t* actual_out) {
  // JEXO_LINE_EVENTS, which jexo_decoder_new takes, is refused here: the loop below continues only
  // after JEXO_BEGIN and JEXO_PART.
  if ((!in && in_len) || (!out && out_avail) || (flags & ~unsigned{JEXO_ARTICLE})) {
    if (actual_in) *actual_in = 0;
    if (actual_out) *actual_out = 0;
    return JEXO_ERR_BAD_ARGUMENT;
  }
  const auto* src = static_cast<const unsigned char*>(in);
  auto* dst = static_cast<unsigned char*>(out);
  jexo_decoder d;
  StreamDecoderReset(&d, flags);
  size_t taken = 0, given = 0;
  jexo_result r;
  for (;;) {
    size_t used, written;
    // Finish is true on every call because no input can follow this buffer.
    r = StreamDecode(&d, src + taken, in_len - taken, &used, dst + given, out_avail - given, &written, true);
    taken += used;
    given += written;
    if (r == JEXO_BEGIN || r == JEXO_PART) continue;
    // Stream results become whole-buffer ones: running out of output room is final here, and the
    // input or article ending ahead of any JEXO_END counts as nothing found. Other codes pass
    // unchanged.
    if (r == JEXO_END) r = JEXO_OK;
    else if (r == JEXO_NEED_OUTPUT) r = JEXO_ERR_OUTPUT_TOO_SMALL;
    else if (r == JEXO_FINISHED || r == JEXO_ARTICLE_END) r = JEXO_ERR_NOT_FOUND;
    break;
  }
  if (header) {
    *header = d.header;
    // The name lies in the input too, where it outlives the decoder.
    if (d.header.name >= d.trigger && d.header.name < d.trigger + sizeof d.trigger) {
      // The decoder on the stack ends with this call, so a name inside its trigger buffer is moved
      // to the same place in the input: with trigger_offset 500 and the name 20 bytes into the
      // trigger, it becomes src + 520.
      header->name = reinterpret_cast<const char*>(src) + d.trigger_offset + (d.header.name - d.trigger);
    }
  }
  if (actual_in) *actual_in = taken;
  if (actual_out) *actual_out = given;
  return r;
}
