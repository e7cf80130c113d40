#include "decode/jexodecode.h"

#include <cstdlib>
#include <cstring>

#include "common/decimal.h"
#include "common/message.h"
#include "common/read_line.h"
#include "common/run_state.h"
#include "common/source_line.h"
#include "decode/crc32.h"
#include "decode/data_line.h"
#include "decode/plain_reads.h"
#include "decode/hex_value.h"
#include "platform/file.h"

namespace {

// The state of one call; nothing of it outlives the call.
//
// OutBuffer, the decoded bytes not yet handed on, is not a buffer of its own
// on the hot paths: a single part decodes straight into the DesFile's write
// buffer (FileReserve) and hands full blocks over with FileCommitBlocks; a
// part decodes straight into PartBuffer while that has room for another read,
// and through `out` only near the end of its room, where PartBuffer has to
// grow or the room check may fail. Either way a block leaves OutBuffer at the
// same moment, with the same checks, as with a buffer of its own. A run of
// plain reads, decoded in one call, hands its full blocks over at its end:
// between its reads nothing is checked and nothing reaches the system.
struct DecodeCall {
  RunState* run = nullptr;
  File* des = nullptr;
  LineReader* source = nullptr;
  Crc32 crc;
  // Counted in 64 bits: a count that wrapped at 2^31 could make a wrong size
  // pass its check.
  int64_t decoded = 0;
  // The fill count of OutBuffer: 0 to 4095 between reads, up to 8191 while a
  // read of 4096 characters lies behind a block that is not yet full, up to
  // the room of a run of plain reads while that run lies behind it.
  size_t fill = 0;
  // OutBuffer of a part while its bytes do not go straight into PartBuffer.
  unsigned char out[2 * kOutBufferSize];
  // The end line, kept as text for its checks and messages.
  char line[kDecoderLineBuffer];
  // Part path only: PartBuffer grows with the bytes that reach it and never
  // beyond the declared length, so a part line that declares an absurd range
  // costs nothing until data comes.
  bool part = false;
  bool direct = false;  // the fill count's bytes lie in PartBuffer behind part_fill
  unsigned char* part_buffer = nullptr;
  int64_t part_fill = 0;
  int64_t part_capacity = 0;  // as the growth counts it
  int64_t part_block = 0;     // bytes the block really holds
  int64_t declared = 0;  // PartEnd - PartBegin + 1
  int64_t file_size = 0;  // the trigger line's size=
  ~DecodeCall();
};

// The block of the part decoded last is kept in the run (RunState::SparePart)
// for the next part: a run of many parts of one size takes and touches one
// block, not one per part. Blocks larger than this are given back at once.
constexpr int64_t kSparePartBlockMax = 64 << 20;

DecodeCall::~DecodeCall() {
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


// Both paths meet the end of the input where a line must follow.
constexpr const char kUnexpectedEof[] = "Unexpected eof in Jexo-encoded file";

// Prints a failure, counts it, and gives the result that ends the call.
int Fail(DecodeCall* c, const char* message, int result) {
  SayError(*c->run, "%s", message);
  return result;
}

int ReportWriteFailure(DecodeCall* c) {
  SayError(*c->run, "Error in writing decoded file (code=%d)", LastError());
  return kDecodeWriteFailed;
}

// Makes room in PartBuffer for `more` bytes. Returns false after reporting
// and counting a failed allocation.
bool GrowPartBuffer(DecodeCall* c, int64_t more) {
  int64_t need = c->part_fill + more;
  if (need <= c->part_capacity) return true;
  // Doubling keeps the copies few; the declared length caps it (need never
  // passes it, since the room was checked).
  int64_t declared = c->declared;
  int64_t cap = c->part_capacity ? c->part_capacity * 2 : 64 * 1024;
  if (cap > declared) cap = declared;
  if (cap < need) cap = need;
  SparePartBlock& spare = c->run->SparePart;
  if (!c->part_buffer && spare.data) {
    c->part_buffer = spare.data;
    c->part_block = spare.size;
    spare.data = nullptr;
    spare.size = 0;
  }
  if (cap <= c->part_block) {
    c->part_capacity = cap;
    return true;
  }
  void* grown = std::realloc(c->part_buffer, static_cast<size_t>(cap));
  if (!grown) {
    SayError(*c->run, "Cannot get memory for a part (%ld bytes)", static_cast<long>(cap));
    return false;
  }
  c->part_buffer = static_cast<unsigned char*>(grown);
  c->part_capacity = c->part_block = cap;
  return true;
}

// Where the fill count's bytes of OutBuffer start; the next decoded bytes go
// behind them. nullptr when the DesFile cannot be written to.
unsigned char* Pending(DecodeCall* c) {
  if (!c->part) return FileReserve(c->des);
  return c->direct ? c->part_buffer + c->part_fill : c->out;
}

// Before a read is decoded: a part decodes straight into PartBuffer only
// while a whole read's bytes fit behind the pending ones.
void PlacePending(DecodeCall* c) {
  if (!c->part) return;
  const int64_t free_room = c->part_capacity - c->part_fill - static_cast<int64_t>(c->fill);
  const bool fits = free_room >= kOutBufferSize;
  if (c->direct && !fits) {
    std::memcpy(c->out, c->part_buffer + c->part_fill, c->fill);
    c->direct = false;
  } else if (!c->direct && fits) {
    std::memcpy(c->part_buffer + c->part_fill, c->out, c->fill);
    c->direct = true;
  }
}

// The first n bytes of OutBuffer leave it, as blocks of 4096 bytes and a
// last shorter one, under one CRC update: as block writes to the DesFile
// for a single part, as one copy into PartBuffer for a part.
int EmptyOutBuffer(DecodeCall* c, size_t n) {
  const size_t keep = c->fill - n;
  if (c->part) {
    if (static_cast<int64_t>(n) > c->declared - c->part_fill)  // the room left
      return Fail(c, "Partial message corrupt: longer than (end-begin)!", kDecodePartTooLong);
    if (c->direct) {
      // PartBuffer had room for them: the part is where it belongs already.
      Crc32Update(&c->crc, c->part_buffer + c->part_fill, n);
    } else {
      if (!GrowPartBuffer(c, static_cast<int64_t>(n))) return kDecodePartWriteFailed;
      Crc32Update(&c->crc, c->out, n);
      std::memcpy(c->part_buffer + c->part_fill, c->out, n);
      if (keep > 0) std::memmove(c->out, c->out + n, keep);
    }
    c->part_fill += static_cast<int64_t>(n);
  } else {
    unsigned char* block = FileReserve(c->des);
    if (!block) return ReportWriteFailure(c);
    Crc32Update(&c->crc, block, n);
    if (!FileCommitBlocks(c->des, n, kOutBufferSize, keep)) return ReportWriteFailure(c);
  }
  c->fill = keep;
  return kDecodeOk;
}

// Every full block leaves OutBuffer as soon as it is full.
int EmptyFullBlocks(DecodeCall* c) {
  const size_t full = c->fill / kOutBufferSize * kOutBufferSize;
  return full > 0 ? EmptyOutBuffer(c, full) : kDecodeOk;
}

// The room where the run of plain reads may decode to, behind the pending
// bytes: the write buffer's for a single part; for a part PartBuffer's,
// within its capacity and the declared length, so that every check of the
// room comes in the per-read step at its own read. Sets *room to 0 where
// there is none.
unsigned char* RunRoom(DecodeCall* c, size_t* room) {
  *room = 0;
  if (!c->part) {
    unsigned char* pending = FileReserve(c->des);
    if (pending) *room = FileRoom(c->des) - c->fill;
    return pending;
  }
  PlacePending(c);
  if (!c->direct) return nullptr;
  const int64_t limit = c->declared < c->part_capacity ? c->declared : c->part_capacity;
  const int64_t left = limit - c->part_fill - static_cast<int64_t>(c->fill);
  if (left > 0) *room = static_cast<size_t>(left);
  return c->part_buffer + c->part_fill;
}

// Decodes the run of plain reads at the read position in one call, and
// hands every block it fills over at once; the read it stops at (an end
// line, a read across the end of the reader's block, an unusual read, the
// end of the input) is the per-read step's.
int DecodePlainRun(DecodeCall* c) {
  size_t len, room;
  const char* text = LineReaderUnread(c->source, &len);
  unsigned char* pending = RunRoom(c, &room);
  if (len == 0 || room == 0) return kDecodeOk;
  size_t n;
  const size_t used = DecodePlainReads(reinterpret_cast<const unsigned char*>(text), len, pending + c->fill, room, &n);
  LineReaderSkip(c->source, used);
  c->fill += n;
  c->decoded += static_cast<int64_t>(n);
  return EmptyFullBlocks(c);
}

// Before an early return: the blocks already handed to the DesFile must be in
// it, and a write that fails now is the failure of one of those blocks.
// Returns false when it has reported that failure. A part has written nothing.
bool FlushHandedBlocks(DecodeCall* c) {
  if (c->part || FileFlush(c->des)) return true;
  ReportWriteFailure(c);
  return false;
}

// The end line's size= and CRC checks, in this order; a part checks its own
// CRC (pcrc32=). Returns false after reporting and counting the first that
// fails: the file counts as stored with errors.
bool SizeAndCrcPass(DecodeCall* c) {
  RunState& run = *c->run;
  if (const char* size = std::strstr(c->line, kSizeKey)) {
    if (DecimalValue64(size + KeyLength(kSizeKey)) != c->decoded) {
      SayError(run, "Corrupt Jexo binary - endsize mismatch");
      run.ErrorFileCount++;
      return false;
    }
  }
  const char* crc_key = c->part ? kPartCrcKey : kCrcKey;
  if (const char* crc = std::strstr(c->line, crc_key)) {
    uint32_t included = HexValue(crc + std::strlen(crc_key));
    uint32_t calculated = Crc32Value(&c->crc);
    if (run.DebugMode) {
      Say("Included CRC: $%08lx - calculated CRC: $%08lx", static_cast<unsigned long>(included),
          static_cast<unsigned long>(calculated));
    }
    if (included != calculated) {
      SayErrorNoEnd(run, "Corrupt Jexo binary - CRC mismatch");
      run.ErrorFileCount++;
      return false;
    }
  }
  return true;
}

// PartEnd - PartBegin + 1, saturated at the ends of the 64-bit range: no
// part can fill a length beyond it, and one below 1 leaves no room at all.
int64_t DeclaredLength(int64_t begin, int64_t end) {
  int64_t span;
  if (__builtin_sub_overflow(end, begin, &span)) return end < begin ? INT64_MIN : INT64_MAX;
  return span == INT64_MAX ? INT64_MAX : span + 1;
}

// Reads the part line behind the trigger line into PartBegin and PartEnd.
// Returns 0, or the result that ends the call after reporting it.
int ReadPartLine(DecodeCall* c) {
  RunState& run = *c->run;
  if (ReadSourceLine(run, c->source, c->line, kDecoderLineBuffer) < 0)
    return Fail(c, kUnexpectedEof, kDecodeUnexpectedEnd);
  if (run.DebugMode) Say("=jpart-line:  %s", c->line);
  if (!HasPrefix(c->line, kPartPrefix))
    return Fail(c, "Missing =jpart line in Jexo-encoded multipart message", kDecodeBadLine);
  const char* end = std::strstr(c->line, kEndKey);
  if (!end) return Fail(c, "Missing end= in Jexo-encoded multipart message", kDecodeBadLine);
  run.PartEnd = DecimalValue64(end + KeyLength(kEndKey));
  const char* begin = std::strstr(c->line, kBeginKey);
  if (!begin) return Fail(c, "Missing begin= in Jexo-encoded multipart message", kDecodeBadLine);
  run.PartBegin = DecimalValue64(begin + KeyLength(kBeginKey));
  if (run.DebugMode) {
    Say("part-begin: %ld", static_cast<long>(run.PartBegin));
    Say("part-end  : %ld", static_cast<long>(run.PartEnd));
  }
  c->declared = DeclaredLength(run.PartBegin, run.PartEnd);
  return kDecodeOk;
}

// The whole file's CRC-32 on a part's end line: "crc32=" where it does not
// stand as the tail of "pcrc32=".
void ReadFileCrc(DecodeCall* c) {
  RunState& run = *c->run;
  run.FileCrcGiven = false;
  for (const char* at = c->line; (at = std::strstr(at, kCrcKey)) != nullptr; ++at) {
    if (at > c->line && at[-1] == kPartCrcKey[0]) continue;
    run.FileCrcGiven = true;
    run.FileCrc = HexValue(at + KeyLength(kCrcKey));
    return;
  }
}

// A part at least this large has its writeback started once it is written.
constexpr int64_t kEarlyWritebackMin = 256 << 10;

// Writes the checked part at its place in the assembly file, straight from
// PartBuffer in one large write.
int WritePart(DecodeCall* c) {
  RunState& run = *c->run;
  // A range past the file's end would grow the assembly file beyond its
  // size, and every later part of the file would meet a size mismatch: it is
  // refused where it would be written, as a first position below 1 is by the
  // positioning.
  if (run.PartEnd > c->file_size || run.PartBegin > c->file_size) {
    SayError(run, "Part lies outside the file (begin=%ld, end=%ld, size=%ld)", static_cast<long>(run.PartBegin),
             static_cast<long>(run.PartEnd), static_cast<long>(c->file_size));
    return kDecodePartWriteFailed;
  }
  // A first position below 1 lies before the file: the positioning refuses it.
  const int64_t start = run.PartBegin >= 1 ? run.PartBegin - 1 : -1;
  if (!FileSeek(c->des, start)) {
    SayError(run, "Cannot write a part (fseek failed) [reason:%d]", LastError());
    return kDecodePartWriteFailed;
  }
  if (run.DebugMode) {
    Say("Write part to target file (start: %ld, size: %ld)", static_cast<long>(start), static_cast<long>(c->decoded));
  }
  if (!FileWriteThrough(c->des, c->part_buffer, static_cast<size_t>(c->part_fill))) {
    SayError(run, "Cannot write a part (fwrite failed) [reason:%d]", LastError());
    return kDecodePartWriteFailed;
  }
  // Synced before a list records it: the disk may start on a large part now
  // (a small one costs more to start than to wait for). The 0xFF fill
  // around it is left for that sync, which writes it once.
  if (run.Sync && c->part_fill >= kEarlyWritebackMin) FileStartWriteback(c->des, start, c->part_fill);
  run.PartWritten = c->part_fill;
  run.PartCrc = Crc32Value(&c->crc);
  return kDecodeOk;
}

// Decodes the data reads up to the end line, which it leaves in c->line.
// Returns 0 there, or the result that ends the call after reporting it.
int DecodeDataReads(DecodeCall* c, int32_t line_length) {
  RunState& run = *c->run;
  for (;;) {
    // The read is looked at where the reader holds it; only the end line is
    // copied, since its text outlives the next read.
    const char* text;
    size_t len;
    if (ReadSourceCut(run, c->source, kDecoderLineBuffer - 1, &text, &len) < 0) {
      if (!FlushHandedBlocks(c)) return kDecodeWriteFailed;
      return Fail(c, kUnexpectedEof, kDecodeUnexpectedEnd);
    }
    if (HasPrefix(text, len, kEndPrefix)) {
      std::memcpy(c->line, text, len);
      c->line[len] = '\0';
      return kDecodeOk;
    }
    if (HasPrefix(text, len, kTriggerPrefix)) {
      if (!FlushHandedBlocks(c)) return kDecodeWriteFailed;
      return Fail(c, "Unexpected =jbegin in Jexo-encoded file", kDecodeUnexpectedEnd);
    }
    if (run.DebugMode && static_cast<int64_t>(len) < line_length) Say("Last line.");
    PlacePending(c);
    unsigned char* pending = Pending(c);
    if (!pending) return ReportWriteFailure(c);
    bool dangling_escape;
    size_t n = DecodeDataLine(reinterpret_cast<const unsigned char*>(text), len, pending + c->fill, &dangling_escape);
    c->fill += n;
    c->decoded += static_cast<int64_t>(n);
    if (int r = EmptyFullBlocks(c)) return r;
    if (dangling_escape) return FlushHandedBlocks(c) ? kDecodeBadLine : kDecodeWriteFailed;
    // Debug mode tells of every short read: there each read takes the step.
    if (!run.DebugMode) {
      if (int r = DecodePlainRun(c)) return r;
    }
    ProgressTick(&run.Progress, c->decoded);
  }
}

// At the end line: the last bytes handed on, the checks, and the part
// written to its place.
int FinishAtEndLine(DecodeCall* c, int64_t file_size, int32_t part_number) {
  RunState& run = *c->run;
  if (run.DebugMode) Say("Endline (%ld bytes): %s", static_cast<long>(c->decoded), c->line);
  if (c->fill > 0) {
    if (int r = EmptyOutBuffer(c, c->fill)) return r;
  }
  if (!FlushHandedBlocks(c)) return kDecodeWriteFailed;
  // A failed size or CRC check is reported and the result is still 0: a single
  // file is finished all the same, and a part, which is then not written,
  // counts as received all the same.
  if (c->part) ReadFileCrc(c);
  if (!SizeAndCrcPass(c)) return kDecodeOk;
  if (c->part) {
    if (part_number > 0 && c->decoded != c->declared) {
      SayError(run, "Jexodecoder: Part size mismatch - file corrupt.");
      run.CorruptPartCount++;
      return kDecodePartSizeMismatch;
    }
    return WritePart(c);
  }
  if (file_size != c->decoded) {
    SayError(run, "Corrupt Jexo binary - size mismatch");
    run.ErrorFileCount++;
    return kDecodeOk;
  }
  if (run.DebugMode) {
    Say("Jexodecoder: Job done. %ld bytes written. CRC: $%08lx ", static_cast<long>(c->decoded),
        static_cast<unsigned long>(Crc32Value(&c->crc)));
  }
  return kDecodeOk;
}

}  // namespace

int Jexodecode(RunState& run, File* des, LineReader* source, int32_t line_length, int64_t file_size,
               int32_t part_number) {
  DecodeCall call;
  DecodeCall* c = &call;
  c->run = &run;
  c->des = des;
  c->source = source;
  c->part = part_number != 0;
  c->file_size = file_size;
  run.FileCrcGiven = false;
  run.PartWritten = -1;
  if (run.DebugMode) Say("Jexodecoder started...");
  Crc32Reset(&c->crc);
  if (c->part) {
    if (int r = ReadPartLine(c)) return r;
    if (c->declared >= 0 && c->declared < INT64_MAX) ProgressExpect(&run.Progress, c->declared);
  }
  if (int r = DecodeDataReads(c, line_length)) return r;
  return FinishAtEndLine(c, file_size, part_number);
}
