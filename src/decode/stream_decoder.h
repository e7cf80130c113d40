// The push decoder: the state behind the public jexo_decoder.
//
// It takes its input in chunks of any size and goes through the reads the
// line reader would make of the same bytes: at most 8191 characters a read
// while it scans for a trigger line, at most 4096 within an encoded file,
// each read ending after a line feed. A read that a chunk leaves unfinished
// is held here until its end arrives; every other read is looked at where
// the caller's chunk holds it, and a run of plain data reads is decoded
// straight from the chunk by DecodePlainReads.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/format.h"
#include "decode/crc32.h"
#include "jexo.h"

// The longest read of the scan, and of an encoded file's lines.
constexpr size_t kScanReadMax = kScanLineBuffer - 1;
constexpr size_t kDataReadMax = kDecoderLineBuffer - 1;

enum class StreamPhase : uint8_t {
  kScan,         // looking for a trigger line
  kPartLine,     // the read behind a part's trigger line comes next
  kData,         // data reads, up to the end line
  kArticleDone,  // the article's terminator was read: nothing more is taken
  kFinished,     // the last input has been taken
};

struct jexo_decoder {
  unsigned flags = 0;
  StreamPhase phase = StreamPhase::kScan;
  // The next read starts a physical line (the last one ended in a line feed).
  bool line_start = true;
  // An event that the next call reports before it takes any input (0: none).
  int pending = 0;
  // Bytes of an unfinished read, held at the start of `trigger` while
  // scanning and of `line` within an encoded file.
  size_t carry = 0;
  // A data read whose decode has begun or is about to: line[rest_pos,
  // rest_len) is its text still to decode; rest_at_start when nothing of it
  // is decoded yet (the rule of two leading dots still applies), and
  // rest_escape when the text left starts behind an escape character.
  size_t rest_pos = 0;
  size_t rest_len = 0;
  bool rest_at_start = false;
  bool rest_escape = false;
  bool has_rest = false;
  uint64_t offset = 0;          // input bytes taken in all
  uint64_t trigger_offset = 0;  // where the last trigger line's read began
  // A part: the count at which its bytes pass its declared length at a
  // check (the next multiple of 4096 above it); UINT64_MAX for one part.
  uint64_t too_long_at = UINT64_MAX;
  int64_t declared = 0;
  Crc32 crc;
  jexo_header header{};
  const char* text = "";  // the text of the last event's read
  size_t text_len = 0;
  char trigger[kScanReadMax + 1];
  char line[kDataReadMax + 1];
};

// A decoder is one fixed block: the two reads it may hold, and a little more.
static_assert(sizeof(jexo_decoder) <= 13 * 1024, "the decoder's state grew");

// The state of a new decoder with these flags (JEXO_ARTICLE, JEXO_LINE_EVENTS).
void StreamDecoderReset(jexo_decoder* d, unsigned flags);

// Starts an encoded file behind a trigger line read by the caller.
void StreamDecoderBegin(jexo_decoder* d, int64_t size, int32_t line, int32_t part);

// One step of jexo_decode_stream: takes input and writes output until an
// event or an error, which it returns.
jexo_result StreamDecode(jexo_decoder* d, const unsigned char* in, size_t in_len, size_t* in_used,
                         unsigned char* out, size_t out_avail, size_t* out_written, bool finish);
