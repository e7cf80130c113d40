#include "decode/jexodecode.h"

#include <cerrno>

#include "common/message.h"
#include "common/read_line.h"
#include "common/run_state.h"
#include "common/source_line.h"
#include "decode/line_fields.h"
#include "decode/out_buffer.h"
#include "jexo.h"
#include "platform/file.h"

// Jexodecode is the library's push decoder fed from the sourcefile: the
// decoder finds the lines, decodes them and makes the end line's checks; this
// side reads the sourcefile, hands the decoded bytes to the DesFile or
// PartBuffer through OutBuffer, and turns the decoder's events into the
// program's messages, counts and result codes.

namespace {

// The state of one call; nothing of it outlives the call.
struct DecodeCall {
  RunState* run = nullptr;
  LineReader* source = nullptr;
  jexo_decoder* decoder = nullptr;
  const jexo_header* header = nullptr;
  DecodeResult* result = nullptr;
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

int64_t Decoded(const DecodeCall* c) { return static_cast<int64_t>(c->header->decoded); }

// The run's decoder, made at its first use, ready for an encoded file whose
// trigger line has been read; debug mode hears of every data read.
jexo_decoder* ReadyDecoder(RunState& run) {
  const unsigned flags = run.DebugMode ? JEXO_LINE_EVENTS : 0;
  if (!run.Decoder) {
    run.Decoder.reset(jexo_decoder_new(flags));
  } else {
    jexo_decoder_reset(run.Decoder.get(), flags);
  }
  return run.Decoder.get();
}

// Every full block leaves OutBuffer as soon as it is full.
int EmptyFullBlocks(OutBuffer* o) {
  const size_t full = o->fill / kOutBufferSize * kOutBufferSize;
  return full > 0 ? EmptyOutBuffer(o, full) : kDecodeOk;
}

// Feeds the decoder from the sourcefile, its bytes into OutBuffer, until it
// tells of anything but needing input or room, which goes to *event.
// Returns 0, or the result that ends the call after reporting it.
int Feed(DecodeCall* c, jexo_result* event) {
  for (;;) {
    size_t len;
    const char* text = LineReaderUnread(c->source, &len);
    unsigned flags = 0;
    if (len == 0) {
      if (LineReaderFill(c->source)) continue;
      flags = JEXO_FINISH;  // the end of the sourcefile, or a read error
    }
    size_t room;
    unsigned char* at = OutBufferRoom(&c->out, &room);
    if (!at) return ReportWriteFailure(*c->run);
    size_t used, written;
    const jexo_result r = jexo_decode_stream(c->decoder, text, len, &used, at, room, &written, flags);
    LineReaderSkip(c->source, used);
    c->out.fill += written;
    if (int e = EmptyFullBlocks(&c->out)) return e;
    ProgressTick(&c->run->Progress, Decoded(c));
    if (r != JEXO_NEED_INPUT && r != JEXO_NEED_OUTPUT) {
      *event = r;
      return kDecodeOk;
    }
  }
}

// The end line's size= and CRC checks, in this order; a part checks its own
// CRC (pcrc32=). Returns false after reporting and counting the first that
// fails: the file counts as stored with errors.
bool SizeAndCrcPass(DecodeCall* c) {
  RunState& run = *c->run;
  const jexo_header* h = c->header;
  if (h->size_check == JEXO_CHECK_FAIL) {
    SayError(run, "Corrupt Jexo binary - endsize mismatch");
    run.ErrorFileCount++;
    return false;
  }
  if (h->crc_check != JEXO_CHECK_NONE) {
    if (run.DebugMode) {
      Say("Included CRC: $%08lx - calculated CRC: $%08lx", static_cast<unsigned long>(h->crc_included),
          static_cast<unsigned long>(h->crc));
    }
    if (h->crc_check == JEXO_CHECK_FAIL) {
      SayErrorNoEnd(run, "Corrupt Jexo binary - CRC mismatch");
      run.ErrorFileCount++;
      return false;
    }
  }
  return true;
}

// The part line, read: its range for the caller, and PartBuffer's bound.
void TakePartLine(DecodeCall* c) {
  RunState& run = *c->run;
  const jexo_header* h = c->header;
  if (run.DebugMode) {
    Say("part-begin: %ld", static_cast<long>(h->begin));
    Say("part-end  : %ld", static_cast<long>(h->end));
  }
  c->out.declared = DeclaredLength(h->begin, h->end);
  const int64_t declared = c->out.declared;
  if (declared >= 0 && declared < INT64_MAX) ProgressExpect(&run.Progress, declared);
}

// A part line that the decoder refused, or accepted: reported as read.
int PartLineEvent(DecodeCall* c, jexo_result event) {
  RunState& run = *c->run;
  DecodeResult* res = c->result;
  if (run.DebugMode) Say("=jpart-line:  %s", jexo_decoder_text(c->decoder, nullptr));
  switch (event) {
    case JEXO_ERR_MISSING_PART:
      return Fail(c, "Missing =jpart line in Jexo-encoded multipart message", kDecodeBadLine);
    case JEXO_ERR_MISSING_PART_END:
      return Fail(c, "Missing end= in Jexo-encoded multipart message", kDecodeBadLine);
    default:
      break;
  }
  res->part_end_read = true;
  res->part_end = c->header->end;
  if (event == JEXO_ERR_MISSING_PART_BEGIN) {
    return Fail(c, "Missing begin= in Jexo-encoded multipart message", kDecodeBadLine);
  }
  res->part_begin_read = true;
  res->part_begin = c->header->begin;
  TakePartLine(c);
  return kDecodeOk;
}

// A part at least this large has its writeback started once it is written.
constexpr int64_t kEarlyWritebackMin = 256 << 10;

// Writes the checked part at its place in the assembly file: what its file
// holds (a part beyond the bound on memory), then PartBuffer in one large
// write.
int WritePart(DecodeCall* c) {
  RunState& run = *c->run;
  const int64_t begin = c->result->part_begin, end = c->result->part_end;
  // A range past the file's end would grow the assembly file beyond its
  // size, and every later part of the file would meet a size mismatch: it is
  // refused where it would be written, as a first position below 1 is by the
  // positioning. A range of no byte that ends within the file (an empty file
  // posted as one part: begin=1 end=0) grows nothing.
  const bool empty = end == begin - 1 && end <= c->file_size;
  if (!empty && (end > c->file_size || begin > c->file_size)) {
    SayError(run, "Part lies outside the file (begin=%ld, end=%ld, size=%ld)", static_cast<long>(begin),
             static_cast<long>(end), static_cast<long>(c->file_size));
    return kDecodePartWriteFailed;
  }
  // A first position below 1 lies before the file: refused as a positioning
  // there is refused (EINVAL).
  const int64_t start = begin >= 1 ? begin - 1 : -1;
  if (start < 0) {
    SayError(run, "Cannot write a part (fseek failed) [reason:%d]", EINVAL);
    return kDecodePartWriteFailed;
  }
  if (run.DebugMode) {
    Say("Write part to target file (start: %ld, size: %ld)", static_cast<long>(start), static_cast<long>(Decoded(c)));
  }
  const OutBuffer& out = c->out;
  const size_t window = static_cast<size_t>(out.part_fill);
  // One positioned write, no seek; a part held in its file goes from there
  // first, then its last bytes from PartBuffer.
  const bool ok = out.spilled > 0 ? FileSeek(out.des, start) && FileCopyFrom(out.des, out.spill, out.spilled) &&
                                        FileWriteThrough(out.des, out.part_buffer, window)
                                  : FileWriteAt(out.des, start, out.part_buffer, window);
  if (!ok) {
    SayError(run, "Cannot write a part (fwrite failed) [reason:%d]", LastError());
    return kDecodePartWriteFailed;
  }
  // Synced before a list records it: the disk may start on a large part now
  // (a small one costs more to start than to wait for). The 0xFF fill
  // around it is left for that sync, which writes it once.
  const int64_t written = out.spilled + out.part_fill;
  if (run.Sync && written >= kEarlyWritebackMin) FileStartWriteback(c->out.des, start, written);
  c->result->part_written = written;
  c->result->part_crc = c->header->crc;
  return kDecodeOk;
}

// At the end line: the last bytes leave OutBuffer, and the blocks handed to
// the DesFile are in it. Returns 0, or the result that ends the call after
// reporting it.
int EmptyAtEndLine(DecodeCall* c) {
  if (c->run->DebugMode) {
    Say("Endline (%ld bytes): %s", static_cast<long>(Decoded(c)), jexo_decoder_text(c->decoder, nullptr));
  }
  if (c->out.fill > 0) {
    if (int r = EmptyOutBuffer(&c->out, c->out.fill)) return r;
  }
  return FlushHandedBlocks(&c->out) ? kDecodeOk : kDecodeWriteFailed;
}

// A failed size or CRC check at the end line is reported and the result is
// still 0: a single file is finished all the same, and a part, which is then
// not written, counts as received all the same.

// At a single file's end line: the last bytes handed on and the checks.
int FinishFile(DecodeCall* c) {
  RunState& run = *c->run;
  if (int r = EmptyAtEndLine(c)) return r;
  if (!SizeAndCrcPass(c)) return kDecodeOk;
  if (c->header->length_check == JEXO_CHECK_FAIL) {
    SayError(run, "Corrupt Jexo binary - size mismatch");
    run.ErrorFileCount++;
    return kDecodeOk;
  }
  if (run.DebugMode) {
    Say("Jexodecoder: Job done. %ld bytes written. CRC: $%08lx ", static_cast<long>(Decoded(c)),
        static_cast<unsigned long>(c->header->crc));
  }
  return kDecodeOk;
}

// At a part's end line: the last bytes handed on, the checks, and the part
// written to its place.
int FinishPart(DecodeCall* c, int32_t part_number) {
  RunState& run = *c->run;
  if (int r = EmptyAtEndLine(c)) return r;
  c->result->file_crc_given = c->header->has_crc32 != 0;
  c->result->file_crc = c->header->crc32;
  if (!SizeAndCrcPass(c)) return kDecodeOk;
  if (part_number > 0 && c->header->length_check == JEXO_CHECK_FAIL) {
    SayError(run, "Jexodecoder: Part size mismatch - file corrupt.");
    run.CorruptPartCount++;
    return kDecodePartSizeMismatch;
  }
  return WritePart(c);
}

// A part decoded past its declared length, in its data or at its end line:
// the bytes that leave OutBuffer now meet the room check, which reports it.
int PartTooLong(DecodeCall* c) {
  int r = kDecodeOk;
  if (HasPrefix(jexo_decoder_text(c->decoder, nullptr), kEndPrefix)) {
    r = EmptyAtEndLine(c);
  } else if (c->out.fill > 0) {
    r = EmptyOutBuffer(&c->out, c->out.fill);
  }
  return r ? r : Fail(c, "Partial message corrupt: longer than (end-begin)!", kDecodePartTooLong);
}

// An event that ends the call before its end line: the blocks handed on so
// far are in the DesFile, then the failure is reported.
int EndsEarly(DecodeCall* c, jexo_result event) {
  if (event == JEXO_ERR_UNEXPECTED_END) ReportSourceReadError(*c->run, c->source);
  if (!FlushHandedBlocks(&c->out)) return kDecodeWriteFailed;
  switch (event) {
    case JEXO_ERR_UNEXPECTED_END: return Fail(c, kUnexpectedEof, kDecodeUnexpectedEnd);
    case JEXO_ERR_UNEXPECTED_BEGIN: return Fail(c, "Unexpected =jbegin in Jexo-encoded file", kDecodeUnexpectedEnd);
    default: return kDecodeBadLine;  // an escape character ending a read: nothing is reported
  }
}

}  // namespace

int Jexodecode(RunState& run, File* des, LineReader* source, int32_t line_length, int64_t file_size,
               int32_t part_number, DecodeResult* result) {
  DecodeCall call;
  DecodeCall* c = &call;
  const bool part = part_number != 0;
  *result = DecodeResult{};
  c->run = &run;
  c->source = source;
  c->result = result;
  c->file_size = file_size;
  c->out.output = part ? &kOutputToPart : &kOutputToFile;
  c->out.run = &run;
  c->out.des = des;
  if (run.DebugMode) Say("Jexodecoder started...");
  c->decoder = ReadyDecoder(run);
  if (!c->decoder) return Fail(c, "Cannot get memory for the decoder", part ? kDecodePartWriteFailed : kDecodeWriteFailed);
  c->header = jexo_decoder_header(c->decoder);
  jexo_decoder_begin(c->decoder, file_size, line_length, part_number);
  for (;;) {
    jexo_result event = JEXO_FINISHED;
    if (int r = Feed(c, &event)) return r;
    switch (event) {
      case JEXO_LINE: {
        size_t len;
        jexo_decoder_text(c->decoder, &len);
        if (static_cast<int64_t>(len) < line_length) Say("Last line.");
        break;
      }
      case JEXO_PART:
      case JEXO_ERR_MISSING_PART:
      case JEXO_ERR_MISSING_PART_END:
      case JEXO_ERR_MISSING_PART_BEGIN:
        if (int r = PartLineEvent(c, event)) return r;
        break;
      case JEXO_END: return part ? FinishPart(c, part_number) : FinishFile(c);
      case JEXO_ERR_PART_TOO_LONG: return PartTooLong(c);
      default: return EndsEarly(c, event);
    }
  }
}
