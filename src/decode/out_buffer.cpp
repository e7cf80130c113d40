#include "decode/out_buffer.h"

#include <cstdlib>
#include <cstring>

#include "common/message.h"
#include "common/run_state.h"
#include "platform/file.h"

int ReportWriteFailure(RunState& run) {
  SayError(run, "Error in writing decoded file (code=%d)", LastError());
  return kDecodeWriteFailed;
}

namespace {

// A single part: OutBuffer is the room behind what the DesFile's write
// buffer holds.

unsigned char* ReserveInFile(OutBuffer* o, size_t* room) {
  *room = 0;
  unsigned char* pending = FileReserve(o->des);
  if (!pending) return nullptr;
  *room = FileRoom(o->des) - o->fill;
  return pending + o->fill;
}

int CommitToFile(OutBuffer* o, size_t n) {
  unsigned char* block = FileReserve(o->des);
  if (!block) return ReportWriteFailure(*o->run);
  if (!FileCommitBlocks(o->des, n, kOutBufferSize, o->fill - n)) return ReportWriteFailure(*o->run);
  return kDecodeOk;
}

bool FlushFile(OutBuffer* o) {
  if (FileFlush(o->des)) return true;
  ReportWriteFailure(*o->run);
  return false;
}

// A part: OutBuffer lies in PartBuffer behind the bytes the part holds, or
// in `bounce`.

// Makes room in PartBuffer for `more` bytes. Returns false after reporting
// and counting a failed allocation.
bool GrowPartBuffer(OutBuffer* o, int64_t more) {
  int64_t need = o->part_fill + more;
  if (need <= o->part_capacity) return true;
  // Doubling keeps the copies few; the declared length caps it (need never
  // passes it, since the room was checked).
  int64_t declared = o->declared;
  int64_t cap = o->part_capacity ? o->part_capacity * 2 : 64 * 1024;
  if (cap > declared) cap = declared;
  if (cap < need) cap = need;
  SparePartBlock& spare = o->run->SparePart;
  if (!o->part_buffer && spare.data) {
    o->part_buffer = spare.data;
    o->part_block = spare.size;
    spare.data = nullptr;
    spare.size = 0;
  }
  if (cap <= o->part_block) {
    o->part_capacity = cap;
    return true;
  }
  void* grown = std::realloc(o->part_buffer, static_cast<size_t>(cap));
  if (!grown) {
    SayError(*o->run, "Cannot get memory for a part (%ld bytes)", static_cast<long>(cap));
    return false;
  }
  o->part_buffer = static_cast<unsigned char*>(grown);
  o->part_capacity = o->part_block = cap;
  return true;
}

// Before a read is decoded: a part decodes straight into PartBuffer only
// while a whole read's bytes fit behind the pending ones.
void PlacePending(OutBuffer* o) {
  const int64_t free_room = o->part_capacity - o->part_fill - static_cast<int64_t>(o->fill);
  const bool fits = free_room >= kOutBufferSize;
  if (o->direct && !fits) {
    std::memcpy(o->bounce, o->part_buffer + o->part_fill, o->fill);
    o->direct = false;
  } else if (!o->direct && fits) {
    std::memcpy(o->part_buffer + o->part_fill, o->bounce, o->fill);
    o->direct = true;
  }
}

unsigned char* ReserveInPart(OutBuffer* o, size_t* room) {
  *room = 0;
  PlacePending(o);
  if (!o->direct) {
    *room = sizeof o->bounce - o->fill;
    return o->bounce + o->fill;
  }
  const int64_t limit = o->declared < o->part_capacity ? o->declared : o->part_capacity;
  const int64_t left = limit - o->part_fill - static_cast<int64_t>(o->fill);
  if (left > 0) *room = static_cast<size_t>(left);
  return o->part_buffer + o->part_fill + o->fill;
}

int CommitToPart(OutBuffer* o, size_t n) {
  if (static_cast<int64_t>(n) > o->declared - o->part_fill) {  // the room left
    SayError(*o->run, "Partial message corrupt: longer than (end-begin)!");
    return kDecodePartTooLong;
  }
  // Where PartBuffer had room for them, the part is where it belongs already.
  if (!o->direct) {
    if (!GrowPartBuffer(o, static_cast<int64_t>(n))) return kDecodePartWriteFailed;
    std::memcpy(o->part_buffer + o->part_fill, o->bounce, n);
    const size_t keep = o->fill - n;
    if (keep > 0) std::memmove(o->bounce, o->bounce + n, keep);
  }
  o->part_fill += static_cast<int64_t>(n);
  return kDecodeOk;
}

// The part goes to the DesFile whole, once its checks have passed.
bool FlushPart(OutBuffer*) { return true; }

// The block of the part decoded last is kept in the run (RunState::SparePart)
// for the next part: a run of many parts of one size takes and touches one
// block, not one per part. Blocks larger than this are given back at once.
constexpr int64_t kSparePartBlockMax = 64 << 20;

}  // namespace

const DecodeOutput kOutputToFile = {ReserveInFile, CommitToFile, FlushFile};
const DecodeOutput kOutputToPart = {ReserveInPart, CommitToPart, FlushPart};

OutBuffer::~OutBuffer() {
  if (!part_buffer) return;
  SparePartBlock& spare = run->SparePart;
  if (part_block <= kSparePartBlockMax && part_block > spare.size) {
    std::free(spare.data);
    spare.data = part_buffer;
    spare.size = part_block;
  } else {
    std::free(part_buffer);
  }
}
