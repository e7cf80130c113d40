// The encoder's C interface.
#include <new>

#include "encode/encoder.h"
#include "jexo.h"

struct jexo_encoder {
  StreamEncoder state;
};

// Uses the same check as jexo_encode, so options or a length refused there give 0 here.
size_t jexo_encode_bound(const jexo_encode_options* options, size_t in_len) {
  EncodeFields f;
  if (CheckEncodeOptions(options, &in_len, &f) != JEXO_OK) return 0;
  return EncodeBound(f);
}

jexo_result jexo_encode(const void* in, size_t in_len, void* out, size_t out_avail, const jexo_encode_options* options,
                        size_t* actual_out) {
  // Set ahead of the checks, so that each early return leaves a count of 0.
  if (actual_out) *actual_out = 0;
  EncodeFields f;
  if ((!in && in_len != 0) || (!out && out_avail != 0)) return JEXO_ERR_BAD_ARGUMENT;
  if (CheckEncodeOptions(options, &in_len, &f) != JEXO_OK) return JEXO_ERR_BAD_ARGUMENT;
  size_t written;
  const jexo_result r =
      EncodeWhole(f, static_cast<const unsigned char*>(in), static_cast<unsigned char*>(out), out_avail, &written);
  if (actual_out) *actual_out = written;
  return r;
}

// Returns null when memory runs out instead of throwing. The new encoder is in phase kIdle until
// jexo_encoder_reset gives it a file or part.
jexo_encoder* jexo_encoder_new(void) { return new (std::nothrow) jexo_encoder; }

void jexo_encoder_free(jexo_encoder* e) { delete e; }

jexo_result jexo_encoder_reset(jexo_encoder* e, const jexo_encode_options* options) {
  if (!e) return JEXO_ERR_BAD_ARGUMENT;
  // Done before the options are checked: if they are refused, the encoder stays idle and does not
  // go on with the file it had before.
  e->state.phase = StreamEncoder::kIdle;
  EncodeFields f;
  // No input length is known here, so a size of 0 is not filled in as in jexo_encode: for a file
  // in one part it means an empty file.
  if (CheckEncodeOptions(options, nullptr, &f) != JEXO_OK) return JEXO_ERR_BAD_ARGUMENT;
  StreamEncoderStart(&e->state, f);
  return JEXO_OK;
}

jexo_result jexo_encode_stream(jexo_encoder* e, const void* in, size_t in_len, size_t* in_used, void* out,
                               size_t out_avail, size_t* out_written, unsigned flags) {
  // These stand in for counts the caller did not ask for, so StreamEncode is handed valid
  // pointers.
  size_t used_here, written_here;
  size_t* used = in_used ? in_used : &used_here;
  size_t* written = out_written ? out_written : &written_here;
  *used = 0;
  *written = 0;
  if (!e || (!in && in_len != 0) || (!out && out_avail != 0) || (flags & ~unsigned{JEXO_FINISH}) != 0) {
    return JEXO_ERR_BAD_ARGUMENT;
  }
  return StreamEncode(&e->state, static_cast<const unsigned char*>(in), in_len, used, static_cast<unsigned char*>(out),
                      out_avail, written, (flags & JEXO_FINISH) != 0);
}
