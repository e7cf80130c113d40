// OutBuffer: the bytes one decode call has decoded and not yet handed on,
// and the output they go to, chosen once per call.
//
// OutBuffer is not a buffer of its own on the hot paths: a single part
// decodes straight into the DesFile's write buffer (FileReserve) and hands
// full blocks over with FileCommitBlocks; a part decodes straight into
// PartBuffer while that has room for another read, and through `bounce` only
// near the end of its room, where PartBuffer has to grow or the room check
// may fail. Either way a block leaves OutBuffer at the same moment, with the
// same checks, as with a buffer of its own. The decode loop sees neither: it
// asks the output for room and hands it the bytes that are to leave.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/format.h"
#include "decode/jexodecode.h"

struct File;
struct RunState;
struct OutBuffer;

// What an output does with OutBuffer's bytes.
struct DecodeOutput {
  // Where the next decoded bytes go: behind the fill count's pending bytes,
  // with room behind them for at least one read's bytes. Sets *room to how
  // many may be decoded there: the write buffer's room for a single part;
  // for a part the room of PartBuffer's capacity and the declared length, or
  // the room left in `bounce`.
  // nullptr (and *room 0) when the DesFile cannot be written to.
  unsigned char* (*reserve)(OutBuffer* o, size_t* room);
  // The first n pending bytes leave OutBuffer, as blocks of 4096 bytes and a
  // last shorter one: as block writes to the DesFile
  // for a single part, into PartBuffer for a part, after its room check. The
  // others stay pending. Returns 0, or the result that ends the call after
  // reporting it.
  int (*commit)(OutBuffer* o, size_t n);
  // Before an early return: the blocks already handed to the DesFile must be
  // in it, and a write that fails now is the failure of one of those blocks.
  // Returns false when it has reported that failure. A part has written
  // nothing.
  bool (*flush)(OutBuffer* o);
};

// The single part's output, the DesFile's write buffer; and a part's,
// PartBuffer.
extern const DecodeOutput kOutputToFile;
extern const DecodeOutput kOutputToPart;

// The state of one call's OutBuffer; nothing of it outlives the call but the
// block of PartBuffer, kept in the run for the next part.
struct OutBuffer {
  const DecodeOutput* output = nullptr;
  RunState* run = nullptr;
  File* des = nullptr;
  // The fill count: 0 to 4095 between reads, up to 8191 while a read of 4096
  // characters lies behind a block that is not yet full, up to the room of a
  // run of plain reads while that run lies behind it.
  size_t fill = 0;
  // Part only. PartBuffer grows with the bytes that reach it and never
  // beyond the declared length, so that a part line that declares an absurd
  // range costs nothing until data comes.
  int64_t declared = 0;  // PartEnd - PartBegin + 1
  bool direct = false;   // the fill count's bytes lie in PartBuffer behind part_fill
  unsigned char* part_buffer = nullptr;
  int64_t part_fill = 0;
  int64_t part_capacity = 0;  // as the growth counts it
  int64_t part_block = 0;     // bytes the block really holds
  // A part declared longer than RunState::PartMemoryMax is held in `spill`,
  // a file of no name in the output directory, once data come (where one can
  // be made there, and the disk has room for the declared length; else in
  // memory, as any part): PartBuffer is then a window of about 1 MiB over
  // the part's end, written to `spill` whenever it is full. The part's first
  // `spilled` bytes lie there, the rest in the window. The call owns the
  // file, and it vanishes when closed.
  File* spill = nullptr;
  int64_t spilled = 0;
  // The pending bytes of a part while they do not lie in PartBuffer.
  unsigned char bounce[2 * kOutBufferSize];
  ~OutBuffer();
};

inline unsigned char* OutBufferRoom(OutBuffer* o, size_t* room) { return o->output->reserve(o, room); }

// The first n pending bytes leave OutBuffer through its output.
inline int EmptyOutBuffer(OutBuffer* o, size_t n) {
  if (int r = o->output->commit(o, n)) return r;
  o->fill -= n;
  return kDecodeOk;
}

inline bool FlushHandedBlocks(OutBuffer* o) { return o->output->flush(o); }

// Reports a failed write to the DesFile of a single part; gives its result.
int ReportWriteFailure(RunState& run);
