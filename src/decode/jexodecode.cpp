#include "decode/jexodecode.h"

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
#include "decode/out_buffer.h"
#include "platform/file.h"

namespace {

// The state of one call; nothing of it outlives the call.
struct DecodeCall {
  RunState* run = nullptr;
  LineReader* source = nullptr;
  // Counted in 64 bits: a count that wrapped at 2^31 could make a wrong size
  // pass its check.
  int64_t decoded = 0;
  // The end line, kept as text for its checks and messages.
  char line[kDecoderLineBuffer];
  int64_t file_size = 0;  // the trigger line's size=
  OutBuffer out;
};

// Both paths meet the end of the input where a line must follow.
constexpr const char kUnexpectedEof[] = "Unexpected eof in Jexo-encoded file";

// Prints a failure, counts it, and gives the result that ends the call.
int Fail(DecodeCall* c, const char* message, int result) {
  SayError(*c->run, "%s", message);
  return result;
}

// Every full block leaves OutBuffer as soon as it is full.
int EmptyFullBlocks(OutBuffer* o) {
  const size_t full = o->fill / kOutBufferSize * kOutBufferSize;
  return full > 0 ? EmptyOutBuffer(o, full) : kDecodeOk;
}

// Decodes the run of plain reads at the read position in one call, and
// hands every block it fills over at once; the read it stops at (an end
// line, a read across the end of the reader's block, an unusual read, the
// end of the input) is the per-read step's.
int DecodePlainRun(DecodeCall* c) {
  size_t len, room;
  const char* text = LineReaderUnread(c->source, &len);
  unsigned char* at = OutBufferRoom(&c->out, &room);
  if (len == 0 || room == 0) return kDecodeOk;
  size_t n;
  const size_t used = DecodePlainReads(reinterpret_cast<const unsigned char*>(text), len, at, room, &n);
  LineReaderSkip(c->source, used);
  c->out.fill += n;
  c->decoded += static_cast<int64_t>(n);
  return EmptyFullBlocks(&c->out);
}

// The end line's size= and CRC checks, in this order; a part checks its own
// CRC (pcrc32=), given as `crc_key`. Returns false after reporting and
// counting the first that fails: the file counts as stored with errors.
bool SizeAndCrcPass(DecodeCall* c, const char* crc_key) {
  RunState& run = *c->run;
  if (const char* size = std::strstr(c->line, kSizeKey)) {
    if (DecimalValue64(size + KeyLength(kSizeKey)) != c->decoded) {
      SayError(run, "Corrupt Jexo binary - endsize mismatch");
      run.ErrorFileCount++;
      return false;
    }
  }
  if (const char* crc = std::strstr(c->line, crc_key)) {
    uint32_t included = HexValue(crc + std::strlen(crc_key));
    uint32_t calculated = Crc32Value(&c->out.crc);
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
  c->out.declared = DeclaredLength(run.PartBegin, run.PartEnd);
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
  if (!FileSeek(c->out.des, start)) {
    SayError(run, "Cannot write a part (fseek failed) [reason:%d]", LastError());
    return kDecodePartWriteFailed;
  }
  if (run.DebugMode) {
    Say("Write part to target file (start: %ld, size: %ld)", static_cast<long>(start), static_cast<long>(c->decoded));
  }
  if (!FileWriteThrough(c->out.des, c->out.part_buffer, static_cast<size_t>(c->out.part_fill))) {
    SayError(run, "Cannot write a part (fwrite failed) [reason:%d]", LastError());
    return kDecodePartWriteFailed;
  }
  // Synced before a list records it: the disk may start on a large part now
  // (a small one costs more to start than to wait for). The 0xFF fill
  // around it is left for that sync, which writes it once.
  const int64_t written = c->out.part_fill;
  if (run.Sync && written >= kEarlyWritebackMin) FileStartWriteback(c->out.des, start, written);
  run.PartWritten = written;
  run.PartCrc = Crc32Value(&c->out.crc);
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
      if (!FlushHandedBlocks(&c->out)) return kDecodeWriteFailed;
      return Fail(c, kUnexpectedEof, kDecodeUnexpectedEnd);
    }
    if (HasPrefix(text, len, kEndPrefix)) {
      std::memcpy(c->line, text, len);
      c->line[len] = '\0';
      return kDecodeOk;
    }
    if (HasPrefix(text, len, kTriggerPrefix)) {
      if (!FlushHandedBlocks(&c->out)) return kDecodeWriteFailed;
      return Fail(c, "Unexpected =jbegin in Jexo-encoded file", kDecodeUnexpectedEnd);
    }
    if (run.DebugMode && static_cast<int64_t>(len) < line_length) Say("Last line.");
    // A read's bytes always fit behind the pending ones, whatever `room` says.
    size_t room;
    unsigned char* at = OutBufferRoom(&c->out, &room);
    if (!at) return ReportWriteFailure(run);
    bool dangling_escape;
    size_t n = DecodeDataLine(reinterpret_cast<const unsigned char*>(text), len, at, &dangling_escape);
    c->out.fill += n;
    c->decoded += static_cast<int64_t>(n);
    if (int r = EmptyFullBlocks(&c->out)) return r;
    if (dangling_escape) return FlushHandedBlocks(&c->out) ? kDecodeBadLine : kDecodeWriteFailed;
    // Debug mode tells of every short read: there each read takes the step.
    if (!run.DebugMode) {
      if (int r = DecodePlainRun(c)) return r;
    }
    ProgressTick(&run.Progress, c->decoded);
  }
}

// At the end line: the last bytes leave OutBuffer, and the blocks handed to
// the DesFile are in it. Returns 0, or the result that ends the call after
// reporting it.
int EmptyAtEndLine(DecodeCall* c) {
  if (c->run->DebugMode) Say("Endline (%ld bytes): %s", static_cast<long>(c->decoded), c->line);
  if (c->out.fill > 0) {
    if (int r = EmptyOutBuffer(&c->out, c->out.fill)) return r;
  }
  return FlushHandedBlocks(&c->out) ? kDecodeOk : kDecodeWriteFailed;
}

// A failed size or CRC check at the end line is reported and the result is
// still 0: a single file is finished all the same, and a part, which is then
// not written, counts as received all the same.

// At a single file's end line: the last bytes handed on and the checks.
int FinishFile(DecodeCall* c, int64_t file_size) {
  RunState& run = *c->run;
  if (int r = EmptyAtEndLine(c)) return r;
  if (!SizeAndCrcPass(c, kCrcKey)) return kDecodeOk;
  if (file_size != c->decoded) {
    SayError(run, "Corrupt Jexo binary - size mismatch");
    run.ErrorFileCount++;
    return kDecodeOk;
  }
  if (run.DebugMode) {
    Say("Jexodecoder: Job done. %ld bytes written. CRC: $%08lx ", static_cast<long>(c->decoded),
        static_cast<unsigned long>(Crc32Value(&c->out.crc)));
  }
  return kDecodeOk;
}

// At a part's end line: the last bytes handed on, the checks, and the part
// written to its place.
int FinishPart(DecodeCall* c, int32_t part_number) {
  RunState& run = *c->run;
  if (int r = EmptyAtEndLine(c)) return r;
  ReadFileCrc(c);
  if (!SizeAndCrcPass(c, kPartCrcKey)) return kDecodeOk;
  if (part_number > 0 && c->decoded != c->out.declared) {
    SayError(run, "Jexodecoder: Part size mismatch - file corrupt.");
    run.CorruptPartCount++;
    return kDecodePartSizeMismatch;
  }
  return WritePart(c);
}

}  // namespace

int Jexodecode(RunState& run, File* des, LineReader* source, int32_t line_length, int64_t file_size,
               int32_t part_number) {
  DecodeCall call;
  DecodeCall* c = &call;
  const bool part = part_number != 0;
  c->run = &run;
  c->source = source;
  c->file_size = file_size;
  c->out.output = part ? &kOutputToPart : &kOutputToFile;
  c->out.run = &run;
  c->out.des = des;
  run.FileCrcGiven = false;
  run.PartWritten = -1;
  if (run.DebugMode) Say("Jexodecoder started...");
  Crc32Reset(&c->out.crc);
  if (part) {
    if (int r = ReadPartLine(c)) return r;
    const int64_t declared = c->out.declared;
    if (declared >= 0 && declared < INT64_MAX) ProgressExpect(&run.Progress, declared);
  }
  if (int r = DecodeDataReads(c, line_length)) return r;
  return part ? FinishPart(c, part_number) : FinishFile(c, file_size);
}
