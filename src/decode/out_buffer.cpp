#include "decode/out_buffer.h"

#include <cstdlib>
#include <cstring>

#include "common/message.h"
#include "common/run_state.h"
#include "platform/disk_space.h"
#include "platform/file.h"
#include "platform/kept_file.h"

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

// The window of a part held in a file: the run's bound, but no less than
// room for a read behind the bytes of the bounce buffer, and no more than
// enough for large writes.
constexpr int64_t kSpillWindowMin = 4 * static_cast<int64_t>(kOutBufferSize);
constexpr int64_t kSpillWindowMax = (1 << 20) + 4096;

int64_t SpillWindow(const RunState& run) {
  const int64_t bound = run.PartMemoryMax;
  return bound < kSpillWindowMin ? kSpillWindowMin : bound > kSpillWindowMax ? kSpillWindowMax : bound;
}

// Where the part is to be held in a file: makes the file. A part within the
// bound, one the disk has no room for a second time, and one whose file
// cannot be made (a file system that holds no file without a name) stay in
// memory, as every part once did.
void StartSpill(OutBuffer* o) {
  const RunState& run = *o->run;
  if (o->declared <= run.PartMemoryMax) return;
  if (!FitsOnDisk(run.OutputDirHandle, run.OutputDir.c_str(), o->declared)) return;
  o->spill = FileCreateScratch(run.OutputDirHandle, run.OutputDir.c_str());
}

// The window's bytes go to the part's file, and the window starts again.
// Returns false after reporting and counting a failed write.
bool EmptyWindow(OutBuffer* o) {
  if (!FileWriteThrough(o->spill, o->part_buffer, static_cast<size_t>(o->part_fill))) {
    SayError(*o->run, "Cannot write a part (fwrite failed) [reason:%d]", LastError());
    return false;
  }
  o->spilled += o->part_fill;
  o->part_fill = 0;
  const int64_t left = o->declared - o->spilled;
  o->part_capacity = left < o->part_capacity ? left : o->part_capacity;
  return true;
}

// Makes room in PartBuffer for `more` bytes. Returns false after reporting
// and counting a failed allocation, or a failed write of a part held in a
// file.
bool GrowPartBuffer(OutBuffer* o, int64_t more) {
  int64_t need = o->part_fill + more;
  if (need <= o->part_capacity) return true;
  // A full window: need never passes the declared length, nor the window
  // once it is empty, since the room was checked and `more` is at most the
  // bounce buffer's bytes.
  if (o->spill && o->part_buffer) return EmptyWindow(o);
  if (!o->part_buffer) StartSpill(o);  // the part's first bytes
  // Doubling keeps the copies few; the declared length caps it (need never
  // passes it, since the room was checked). A part held in a file takes its
  // window at once.
  int64_t declared = o->declared;
  int64_t cap = o->spill ? SpillWindow(*o->run) : o->part_capacity ? o->part_capacity * 2 : 64 * 1024;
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
  const int64_t left_in_part = o->declared - o->spilled;
  const int64_t limit = left_in_part < o->part_capacity ? left_in_part : o->part_capacity;
  const int64_t left = limit - o->part_fill - static_cast<int64_t>(o->fill);
  if (left > 0) *room = static_cast<size_t>(left);
  return o->part_buffer + o->part_fill + o->fill;
}

int CommitToPart(OutBuffer* o, size_t n) {
  if (static_cast<int64_t>(n) > o->declared - o->spilled - o->part_fill) {  // the room left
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
  if (spill) FileClose(spill);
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
