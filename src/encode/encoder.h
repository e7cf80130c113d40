// One encoded file or part: its head lines, its data lines and its end line,
// written whole into one buffer or piece by piece into any output room.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/format.h"
#include "encode/data_lines.h"
#include "encode/keyword_lines.h"
#include "jexo.h"

// Whole buffer: the text of jexo_encode. *written gets the bytes written.
jexo_result EncodeWhole(const EncodeFields& f, const unsigned char* in, unsigned char* out, size_t out_avail,
                        size_t* written);

// The most bytes EncodeWhole writes for the file or part f; 0 when that
// does not fit a size_t.
size_t EncodeBound(const EncodeFields& f);

// The streaming encoder's state. Text made but not yet given out waits in
// `pending`: the head lines, the end line, or the characters of one byte
// that did not fit the output room.
struct StreamEncoder {
  enum Phase { kIdle, kData, kEnd, kDone } phase = kIdle;
  EncodeFields f;
  DataLines lines;
  uint32_t crc_state = 0xFFFFFFFFu;
  const unsigned char* pending = nullptr;
  size_t pending_len = 0;
  unsigned char head[kScanLineBuffer + kKeywordLineMax];
  unsigned char tail[kKeywordLineMax];
  unsigned char spill[kEncodeMaxPerByte];
};

// Starts the file or part f (already checked).
void StreamEncoderStart(StreamEncoder* e, const EncodeFields& f);

// One call of jexo_encode_stream; its results.
jexo_result StreamEncode(StreamEncoder* e, const unsigned char* in, size_t in_len, size_t* in_used,
                         unsigned char* out, size_t out_avail, size_t* out_written, bool finish);
